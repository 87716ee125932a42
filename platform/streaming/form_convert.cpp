#include "platform/streaming/form_convert.hpp"

#include "platform/streaming/form_binary.hpp"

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

// Passes every event on to a writer that appends to `buffer`, and hands the
// buffer to `output` (and empties it) whenever it holds a piece's worth, so
// that the buffer stays about one piece large however large the form.
class PiecewiseOutput : public FormHandler {
 public:
  PiecewiseOutput(FormHandler& writer, std::string& buffer, const FormOutput& output)
      : writer_(writer), buffer_(buffer), output_(output) {
    buffer_.reserve(2 * piece_size);
  }

  void begin_component(const ComponentHeader& header, SourcePosition where) override {
    writer_.begin_component(header, where);
    pass_on(piece_size);
  }
  void property(std::string_view name, SourcePosition where) override {
    writer_.property(name, where);
    pass_on(piece_size);
  }
  void scalar(const Value& value, SourcePosition where) override {
    writer_.scalar(value, where);
    pass_on(piece_size);
  }
  void begin_list(SourcePosition where) override {
    writer_.begin_list(where);
    pass_on(piece_size);
  }
  void end_list(SourcePosition where) override {
    writer_.end_list(where);
    pass_on(piece_size);
  }
  void begin_collection(SourcePosition where) override {
    writer_.begin_collection(where);
    pass_on(piece_size);
  }
  void begin_item(const std::optional<Value>& order, SourcePosition where) override {
    writer_.begin_item(order, where);
    pass_on(piece_size);
  }
  void end_item(SourcePosition where) override {
    writer_.end_item(where);
    pass_on(piece_size);
  }
  void end_collection(SourcePosition where) override {
    writer_.end_collection(where);
    pass_on(piece_size);
  }
  void end_properties(SourcePosition where) override {
    writer_.end_properties(where);
    pass_on(piece_size);
  }
  void end_component(SourcePosition where) override {
    writer_.end_component(where);
    pass_on(piece_size);
  }

  // Hands over what is left once the form is complete.
  void finish() { pass_on(1); }

 private:
  static constexpr std::size_t piece_size = std::size_t{64} * 1024;

  void pass_on(std::size_t at_least) {
    if (buffer_.size() < at_least) return;
    output_(buffer_);
    buffer_.clear();
  }

  FormHandler& writer_;
  std::string& buffer_;
  const FormOutput& output_;
};

void write_form_through(std::string_view data, FormHandler& writer, std::string& buffer, const FormOutput& output) {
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
