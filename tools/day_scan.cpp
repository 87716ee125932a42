#include "tools/day_scan.hpp"

#include <string>

#include "component/code_derivation.hpp"

namespace kestrane::tools {

void scan_days(std::int32_t first_day, std::int32_t last_day, std::int32_t key, std::int32_t length,
               const std::function<void(std::int32_t day, std::string_view code)>& visit) {
  for (std::int64_t day = first_day; day <= last_day; ++day) {
    const std::string code = derive_code(static_cast<double>(day), key, length);
    visit(static_cast<std::int32_t>(day), code);
  }
}

std::vector<std::int32_t> find_days(std::string_view code, std::int32_t key, std::int32_t first_day,
                                    std::int32_t last_day) {
  std::vector<std::int32_t> days;
  scan_days(first_day, last_day, key, static_cast<std::int32_t>(code.size()),
            [&](std::int32_t day, std::string_view day_code) {
              if (day_code == code) days.push_back(day);
            });
  return days;
}

}  // namespace kestrane::tools
