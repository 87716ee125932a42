// Helpers shared by the form-file tests.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/streaming/form_values.hpp"

namespace form_test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

inline std::filesystem::path forms_dir() { return std::filesystem::path(KESTRANE_FIXTURES_DIR) / "forms"; }

// Every file in `dir` whose extension is `extension`, sorted.
inline std::vector<std::filesystem::path> files_with_extension(const std::filesystem::path& dir,
                                                               std::string_view extension) {
  std::vector<std::filesystem::path> result;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == extension) result.push_back(entry.path());
  std::sort(result.begin(), result.end());
  return result;
}

inline std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Bytes from a list of byte values.
inline std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (int value : values) result.push_back(static_cast<char>(value));
  return result;
}

// A short string: length byte and text.
inline std::string short_string(std::string_view text) { return static_cast<char>(text.size()) + std::string(text); }

inline std::string little_endian(std::uint64_t value, int size) {
  std::string result;
  for (int i = 0; i < size; ++i) result.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return result;
}

// A binary form of one root component "Form1: TForm1" holding the given
// property bytes (names and values) and no children.
inline std::string root_with_properties(const std::string& properties) {
  return "TPF0" + short_string("TForm1") + short_string("Form1") + properties + bytes({0, 0});
}

inline std::string hex(std::uint64_t value) {
  std::ostringstream out;
  out << std::hex << std::uppercase << value;
  return out.str();
}

// A readable form of a value for event logs.
inline std::string describe(const vcl::form::Value& value) {
  using vcl::form::ValueType;
  std::string text = vcl::form::value_type_name(static_cast<std::uint8_t>(value.type));
  switch (value.type) {
    case ValueType::vaInt8:
    case ValueType::vaInt16:
    case ValueType::vaInt32:
    case ValueType::vaInt64:
    case ValueType::vaCurrency:
      return text + " " + std::to_string(value.integer);
    case ValueType::vaExtended:
      return text + " $" + hex(value.extended.sign_exponent) + ":$" + hex(value.extended.significand);
    case ValueType::vaSingle:
      return text + " $" + hex(value.single_bits);
    case ValueType::vaDate:
      return text + " $" + hex(value.date_bits);
    case ValueType::vaString:
    case ValueType::vaIdent:
    case ValueType::vaLString:
    case ValueType::vaUTF8String:
    case ValueType::vaBinary:
      return text + " '" + value.bytes + "'";
    case ValueType::vaWString: {
      text += " ";
      for (char16_t unit : value.wide) text += "#" + std::to_string(static_cast<unsigned>(unit));
      return text;
    }
    case ValueType::vaSet: {
      text += " [";
      const char* separator = "";
      for (const std::string_view element : value.elements) {
        text += separator;
        text += element;
        separator = ",";
      }
      return text + "]";
    }
    default:
      return text;
  }
}

// Records every event as one line "position: event details".
class RecordingHandler : public vcl::form::FormHandler {
 public:
  std::vector<std::string> events;

  void begin_component(const vcl::form::ComponentHeader& header, vcl::form::SourcePosition where) override {
    std::string text =
        "begin_component flags=" + std::to_string(header.flags) + " " + header.component_name + ":" + header.class_name;
    if (header.child_position) text += " [" + describe(*header.child_position) + "]";
    add(where, text);
  }
  void property(std::string_view name, vcl::form::SourcePosition where) override {
    add(where, "property " + std::string(name));
  }
  void scalar(const vcl::form::Value& value, vcl::form::SourcePosition where) override {
    add(where, "scalar " + describe(value));
  }
  void begin_list(vcl::form::SourcePosition where) override { add(where, "begin_list"); }
  void end_list(vcl::form::SourcePosition where) override { add(where, "end_list"); }
  void begin_collection(vcl::form::SourcePosition where) override { add(where, "begin_collection"); }
  void begin_item(const std::optional<vcl::form::Value>& order, vcl::form::SourcePosition where) override {
    add(where, order ? "begin_item " + describe(*order) : "begin_item");
  }
  void end_item(vcl::form::SourcePosition where) override { add(where, "end_item"); }
  void end_collection(vcl::form::SourcePosition where) override { add(where, "end_collection"); }
  void end_properties(vcl::form::SourcePosition where) override { add(where, "end_properties"); }
  void end_component(vcl::form::SourcePosition where) override { add(where, "end_component"); }

 private:
  void add(vcl::form::SourcePosition where, const std::string& text) {
    events.push_back(where.describe() + ": " + text);
  }
};

// The bits of the doubles whose exactness through extended the tests check:
// both zeros, subnormals, the ends of the range, infinities, quiet and
// signalling NaNs of either sign and with payloads, and values of awkward
// decimal expansion. (Bits rather than doubles, so that no float register
// touches a signalling NaN on the way.)
inline std::vector<std::uint64_t> interesting_double_bits() {
  using limits = std::numeric_limits<double>;
  const std::vector<double> values = {
      0.0,
      -0.0,
      1.0,
      -1.0,
      0.5,
      1.0 / 3.0,
      -2.0 / 3.0,
      0.1,
      0.2,
      0.3,
      45000.25,
      35796.0,
      200000.0,
      1e23,
      8.98846567431158e307,
      123456789012345678.0,
      9007199254740993.0,  // 2^53 + 1 rounds to 2^53
      limits::max(),
      -limits::max(),
      limits::min(),
      limits::denorm_min(),
      -limits::denorm_min(),
      std::bit_cast<double>(0x000FFFFFFFFFFFFFull),  // the largest subnormal
      std::bit_cast<double>(0x0008000000000000ull),
      2.2250738585072011e-308,
      5e-324,
      1e-300,
      1e300,
      limits::infinity(),
      -limits::infinity(),
      limits::quiet_NaN(),
      -limits::quiet_NaN(),
  };
  std::vector<std::uint64_t> bits;
  bits.reserve(std::size(values) + 5);
  for (double value : values) bits.push_back(std::bit_cast<std::uint64_t>(value));
  for (std::uint64_t nan : {0x7FF0000000000001ull,  // signalling NaN, smallest payload
                            0xFFF4000000000000ull,  // negative signalling NaN
                            0x7FFFFFFFFFFFFFFFull,  // quiet NaN, all payload bits
                            0x7FF8000000000001ull, 0xFFFFFFFFFFFFFFFFull})
    bits.push_back(nan);
  return bits;
}

}  // namespace form_test
