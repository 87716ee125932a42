/// @file
/// Hands a form that a writer makes to an output in pieces, so that the
/// form is never held whole: shared by the converters and the component
/// writer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"
#include "platform/streaming/form_text.hpp"
#include "platform/streaming/form_values.hpp"

namespace vcl::form {

// Passes every event on to a writer that appends to `buffer`, and hands the
// buffer to `output` (and empties it) whenever it holds a piece's worth, so
// that the buffer stays about one piece large however large the form.
class PiecewiseOutput : public FormHandler {
 public:
  PiecewiseOutput(FormHandler& writer, std::string& buffer, const FormOutput& output)
      : writer_(writer), buffer_(buffer), output_(output) {
    buffer_.reserve(2 * piece_size);
  }
  // The form's own writers also hand on a long value as they write it (see
  // their drain_long_values), so that it is not held whole in the buffer.
  PiecewiseOutput(TextFormWriter& writer, std::string& buffer, const FormOutput& output)
      : PiecewiseOutput(static_cast<FormHandler&>(writer), buffer, output) {
    writer.drain_long_values(&output_, piece_size);
  }
  PiecewiseOutput(BinaryFormWriter& writer, std::string& buffer, const FormOutput& output)
      : PiecewiseOutput(static_cast<FormHandler&>(writer), buffer, output) {
    writer.drain_long_values(&output_, piece_size);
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

  // Hands over bytes that belong after what the writer made so far, as
  // they are (without copying them into the buffer).
  void append(std::string_view bytes) {
    pass_on(1);
    if (!bytes.empty()) output_(bytes);
  }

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

}  // namespace vcl::form
