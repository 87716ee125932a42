// Forms that hold classes the reader does not know, made in memory: one
// collection of many small items (binary), and many properties on one stand-in
// (text). Each also holds one TKestrane, so that a reader has a component of
// its own to find. Shared by the memory test and the stand-in benchmark.
#pragma once

#include <string>

#include "platform/streaming/form_binary.hpp"

namespace stand_in_forms {

using vcl::form::Value;

inline std::string collection_form(int items) {
  std::string binary;
  vcl::form::BinaryFormWriter out(binary);
  out.begin_component({0, {}, "TGridForm", "GridForm"}, {});
  out.property("Items", {});
  out.begin_collection({});
  for (int i = 0; i < items; ++i) {
    out.begin_item({}, {});
    out.property("W", {});
    out.scalar(Value::make_integer(i % 100), {});
    out.end_item({});
  }
  out.end_collection({});
  out.end_properties({});
  out.begin_component({0, {}, "TKestrane", "Codes"}, {});
  out.end_properties({});
  out.end_component({});
  out.end_component({});
  return binary;
}

inline std::string properties_form(int properties) {
  std::string text = "object Settings: TSettingsForm\r\n";
  for (int i = 0; i < properties; ++i) {
    text += "  Value";
    text += std::to_string(i);
    text += " = ";
    text += std::to_string(i % 1000);
    text += "\r\n";
  }
  text += "  object Codes: TKestrane\r\n  end\r\nend\r\n";
  return text;
}

}  // namespace stand_in_forms
