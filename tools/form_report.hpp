// `kestrane form`: the codes of every TKestrane in form files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "component/kestrane.hpp"

namespace kestrane::tools {

struct FoundComponent {
  std::string path;  // Root.Child
  std::int32_t key;
  vcl::TDate date;
  std::int32_t code_length;
  std::string code;
};

// Loads a form file in either form through the component reader (classes
// other than TKestrane are passed over, their children still searched) and
// lists every TKestrane at any depth, in file order. Raises the reader's
// error when the file cannot be read.
std::vector<FoundComponent> find_components(const std::string& data);

// One line: path, Key, Date as calendar date and value, CodeLength, Code.
std::string describe(const FoundComponent& found);

}  // namespace kestrane::tools
