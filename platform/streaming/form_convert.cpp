/*
 * Parsers push events straight into a writer: the string functions expect one input form and flush
 * their own sink, the write functions detect the form and leave flushing to the caller.
 */
#include "platform/streaming/form_convert.hpp"

#include "platform/streaming/form_binary.hpp"

namespace vcl::form {

// substr stops at the end of the data, so input under four bytes compares unequal instead of
// throwing.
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
  StringSink out(text, sink_buffer_size);
  TextFormWriter writer(out, line_ending);
  read_binary_form(binary, writer);
  // Without this, text still in the sink's buffer would be missing from the result.
  out.flush();
  return text;
}

std::string form_text_to_binary(std::string_view text) {
  std::string binary;
  StringSink out(binary, sink_buffer_size);
  BinaryFormWriter writer(out);
  read_text_form(text, writer);
  out.flush();
  return binary;
}

void write_form_as_text(std::string_view data, ByteSink& out, LineEnding line_ending) {
  TextFormWriter writer(out, line_ending);
  read_form(data, writer);
}

void write_form_as_binary(std::string_view data, ByteSink& out) {
  BinaryFormWriter writer(out);
  // Binary input is parsed and written again too, so a malformed form throws rather than being
  // copied through.
  read_form(data, writer);
}

}  // namespace vcl::form
