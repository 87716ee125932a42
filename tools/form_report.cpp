#include "tools/form_report.hpp"

#include "platform/streaming/component_streaming.hpp"
#include "tools/code_input.hpp"

namespace kestrane::tools {

namespace {

void collect(const vcl::TComponent& component, std::vector<FoundComponent>& found) {
  if (const auto* k = dynamic_cast<const TKestrane*>(&component)) {
    found.push_back({vcl::ComponentPath(*k), k->Key(), k->Date(), k->CodeLength(), k->Code()});
  }
  for (int i = 0; i < component.ComponentCount(); ++i) collect(*component.Components(i), found);
}

}  // namespace

std::vector<FoundComponent> find_components(const std::string& data) {
  vcl::RegisterClass(&TKestrane::ClassInfo);
  const auto root = vcl::ReadComponentForm(data, {vcl::TUnknownClassPolicy::EveryAsContainer});
  std::vector<FoundComponent> found;
  collect(*root, found);
  return found;
}

std::string describe(const FoundComponent& found) {
  const std::string calendar = vcl::DateTimeToIso(found.date);
  return found.path + "  Key=" + std::to_string(found.key) + "  Date=" + (calendar.empty() ? "-" : calendar) + " (" +
         format_date_value(found.date) + ")  CodeLength=" + std::to_string(found.code_length) +
         "  Code=" + found.code;
}

}  // namespace kestrane::tools
