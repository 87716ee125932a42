#include "platform/streaming/form_convert.hpp"

#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/internal/piecewise_output.hpp"

namespace vcl::form {

bool is_binary_form(std::string_view data) { return data.substr(0, 4) == "TPF0"; }

void read_form(std::string_view data, FormHandler& handler) {
  if (is_binary_form(data)) {
    read_binary_form(data, handler);
  } else {
    read_text_form(data, handler);
  }
}

std::string form_binary_to_text(std::string_view binary, LineEnding line_ending) {
  std::string text;
  TextFormWriter writer(text, line_ending);
  read_binary_form(binary, writer);
  return text;
}

std::string form_text_to_binary(std::string_view text) {
  std::string binary;
  BinaryFormWriter writer(binary);
  read_text_form(text, writer);
  return binary;
}

namespace {

// Writer: TextFormWriter or BinaryFormWriter, which PiecewiseOutput has
// hand on long values as they are written.
template <typename Writer>
void write_form_through(std::string_view data, Writer& writer, std::string& buffer, const FormOutput& output) {
  PiecewiseOutput piecewise(writer, buffer, output);
  read_form(data, piecewise);
  piecewise.finish();
}

}  // namespace

void write_form_as_text(std::string_view data, const FormOutput& output, LineEnding line_ending) {
  std::string buffer;
  TextFormWriter writer(buffer, line_ending);
  write_form_through(data, writer, buffer, output);
}

void write_form_as_binary(std::string_view data, const FormOutput& output) {
  std::string buffer;
  BinaryFormWriter writer(buffer);
  write_form_through(data, writer, buffer, output);
}

}  // namespace vcl::form
