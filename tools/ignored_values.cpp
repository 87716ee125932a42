#include "tools/ignored_values.hpp"

#include "platform/rtl/sysutils.hpp"

namespace kestrane::tools {

namespace {

struct KnownRule {
  std::string_view class_name;
  std::string_view property;
  std::string_view rule;
};

// The rules of the components this package brings: TKestrane keeps its
// inputs in range and derives its Code.
constexpr KnownRule known_rules[] = {
    {"TKestrane", "Key", "keys are 0 or more"},
    {"TKestrane", "CodeLength", "code lengths are 1 to 10"},
    {"TKestrane", "Code", "Code is derived from Key, Date and CodeLength"},
};

}  // namespace

std::string ignored_value_text(std::string_view class_name, std::string_view property, std::string_view value) {
  std::string text = std::string(class_name) + " ignores " + std::string(property) + " " + std::string(value);
  for (const KnownRule& known : known_rules) {
    if (vcl::SameText(known.class_name, class_name) && vcl::SameText(known.property, property)) {
      text += ": ";
      text += known.rule;
    }
  }
  return text;
}

}  // namespace kestrane::tools
