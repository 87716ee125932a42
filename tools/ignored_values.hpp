// Values that a component's setter ignores, said in words.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::tools {

// "CLASS ignores PROPERTY VALUE" and, where the host knows the component's
// rule, ": " and the rule ("TKestrane ignores Key -1: keys are 0 or more").
std::string ignored_value_text(std::string_view class_name, std::string_view property, std::string_view value);

}  // namespace kestrane::tools
