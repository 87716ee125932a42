// `kestrane form`: the codes of every TKestrane in form files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "component/kestrane.hpp"
#include "platform/streaming/form_values.hpp"

namespace kestrane::tools {

struct FoundComponent {
  std::string path;  // Root.Child
  std::int32_t key;
  vcl::TDate date;
  std::int32_t code_length;
  std::string code;
};

// A recorded value that the component ignored when it was loaded.
struct IgnoredValue {
  vcl::form::SourcePosition where;  // of the property in the file
  std::string message;              // "Root.K: TKestrane ignores Key -7: keys are 0 or more"
};

struct FormReport {
  std::vector<FoundComponent> components;  // in file order
  std::vector<IgnoredValue> ignored;       // in file order
};

// Loads a form file in either form through the component reader (classes
// other than TKestrane are passed over, their children still searched) and
// lists every TKestrane at any depth, in file order, with each recorded Key,
// CodeLength or Code the component ignored. Raises the reader's error when
// the file cannot be read.
FormReport report_form(const std::string& data);

// The components of report_form.
std::vector<FoundComponent> find_components(const std::string& data);

// One line: path, Key, Date as calendar date and value, CodeLength, Code.
std::string describe(const FoundComponent& found);

}  // namespace kestrane::tools
