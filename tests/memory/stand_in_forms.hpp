// Forms that hold classes the reader does not know, made in memory: one
// collection of many small items (binary), many properties on one stand-in
// (text), chains of stand-ins nested deep, many side by side (binary), and
// one long value; and forms of many TKestrane, or of one that holds much. Each also holds one TKestrane, so that a
// reader has a component of its own to find. Shared by the memory test and the stand-in benchmark.
#pragma once

#include <string>
#include <vector>

#include "platform/streaming/form_binary.hpp"

namespace stand_in_forms {

using vcl::form::Value;

// Ends a form: the one TKestrane, named Codes, that every form holds last,
// then the root's end.
inline void end_with_codes(vcl::form::BinaryFormWriter& out) {
  out.begin_component({0, {}, "TKestrane", "Codes"}, {});
  out.end_properties({});
  out.end_component({});
  out.end_component({});
}

inline std::string collection_form(int items) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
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
  end_with_codes(out);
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

inline std::string deep_tree_form(int chains, int depth) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, {}, "TTreeForm", "TreeForm"}, {});
  out.end_properties({});
  for (int chain = 0; chain < chains; ++chain) {
    for (int level = 0; level < depth; ++level) {
      std::string name = "P";  // appended: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string
      name += std::to_string(chain);
      name += '_';
      name += std::to_string(level);
      out.begin_component({0, {}, "TPanel", name}, {});
      out.property("Tag", {});
      out.scalar(Value::make_integer(level), {});
      out.end_properties({});
    }
    for (int level = 0; level < depth; ++level) out.end_component({});
  }
  end_with_codes(out);
  return binary;
}

// Stand-ins side by side under the root, as small as a binary form holds
// them (a one-letter class, a short name of its own, no properties), then
// one TKestrane.
inline std::string wide_tree_form(int stand_ins) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, {}, "TWideForm", "WideForm"}, {});
  out.end_properties({});
  for (int i = 0; i < stand_ins; ++i) {
    std::string name = "W";
    name += std::to_string(i);
    out.begin_component({0, {}, "T", name}, {});
    out.end_properties({});
    out.end_component({});
  }
  end_with_codes(out);
  return binary;
}

// A stand-in (the root) holding one long value, then one TKestrane.
inline std::string long_value_form(const Value& value) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, {}, "TMemoForm", "MemoForm"}, {});
  out.property("Lines.Text", {});
  out.scalar(value, {});
  out.end_properties({});
  end_with_codes(out);
  return binary;
}

// The same value on a child of the root (a stand-in too), the TKestrane
// after it.
inline std::string long_value_child_form(const Value& value) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, {}, "TMemoForm", "MemoForm"}, {});
  out.end_properties({});
  out.begin_component({0, {}, "TMemo", "Memo"}, {});
  out.property("Lines.Text", {});
  out.scalar(value, {});
  out.end_properties({});
  out.end_component({});
  end_with_codes(out);
  return binary;
}

// `count` TKestrane side by side under a stand-in root, each with its Key,
// Date and CodeLength, then the one named Codes.
inline std::string kestrane_wide_form(int count) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, {}, "TCodesModule", "CodesModule"}, {});
  out.end_properties({});
  for (int i = 0; i < count; ++i) {
    std::string name = "K";
    name += std::to_string(i);
    out.begin_component({0, {}, "TKestrane", name}, {});
    out.property("Key", {});
    out.scalar(Value::make_integer(i), {});
    out.property("Date", {});
    out.scalar(Value::make_extended(45000.25), {});
    out.property("CodeLength", {});
    out.scalar(Value::make_integer(1 + i % 10), {});
    out.end_properties({});
    out.end_component({});
  }
  end_with_codes(out);
  return binary;
}

// One TKestrane holding much: `count` assignments of Key in a row, then a
// Code of `code_length` characters (which it ignores).
inline std::string crowded_kestrane_form(int count, std::size_t code_length) {
  std::string binary;
  vcl::StringSink binary_sink(binary);
  vcl::form::BinaryFormWriter out(binary_sink);
  out.begin_component({0, {}, "TCodesModule", "CodesModule"}, {});
  out.end_properties({});
  out.begin_component({0, {}, "TKestrane", "Codes"}, {});
  for (int i = 0; i < count; ++i) {
    out.property("Key", {});
    out.scalar(Value::make_integer(i), {});
  }
  out.property("Code", {});
  out.scalar(Value::make_string(std::string(code_length, '7')), {});
  out.end_properties({});
  out.end_component({});
  out.end_component({});
  return binary;
}

// Long values of each kind a text form writes over many lines, about
// `size` bytes each in a binary form: a string of plain characters with a
// control character now and then (a #n code in the text), binary data, and
// a wide string of Cyrillic letters (all #n codes); and a set of very many
// elements.
inline Value long_string(std::size_t size) {
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; i += 100) text[i] = '\t';
  return Value::make_string(std::move(text));
}
inline Value long_binary(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7);
  return Value::make_binary(std::move(data));
}
// A set of `elements` names of a few characters each.
inline Value large_set(int elements) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(elements));
  for (int i = 0; i < elements; ++i) {
    std::string name = "e";
    name += std::to_string(i % 100'000);
    names.push_back(std::move(name));
  }
  return Value::make_set(names);
}
// A string of control characters only (each a #n code in the text).
inline Value long_control_string(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(1 + i % 31);
  return Value::make_string(std::move(text));
}
// A UTF-8 string of Cyrillic letters, two bytes each, a space now and then.
inline Value long_utf8_string(std::size_t size) {
  std::string utf8;
  utf8.reserve(size + 1);
  for (std::size_t i = 0; utf8.size() < size; ++i) {
    if (i % 50 == 49) {
      utf8 += ' ';
    } else {
      const unsigned code = 0x410 + i % 32;
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return Value::make_utf8_string(std::move(utf8));
}
inline Value long_wide_string(std::size_t size) {
  std::u16string text(size / 2, u'\u0416');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(0x410 + i % 32);
  return Value::make_wide_string(std::move(text));
}

}  // namespace stand_in_forms
