// The binary form: "TPF0" and one component, as the platform embeds it.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/vcl_api.hpp"
#include "platform/streaming/byte_sink.hpp"
#include "platform/streaming/form_values.hpp"

namespace vcl::form {

// Reads a whole binary form and reports it to `handler`. Positions are byte
// offsets from the start of `bytes` (the root component starts at byte 4).
//
// Bounds: the input may hold at most max_form_size bytes; every length is
// checked against the bytes that remain before anything is read; components,
// lists and collections nest at most max_nesting_depth deep; bytes after the
// root component are an error. Type byte 21 (and anything higher) is refused.
// A prefix byte must carry at least one known flag (0xF1 to 0xF7): the
// platform never writes an empty prefix. Class names must not be empty.
//
// Throws EReadError "byte N: ..." naming the offset where the input went wrong.
VCL_API void read_binary_form(std::string_view bytes, FormHandler& handler);

// Reads a run of properties laid out as in a binary form (name and value,
// one after the other, to the end of `bytes`, without the null that ends a
// component's properties) and reports them to `handler`: property, scalar,
// list and collection events only. Bounds and errors as read_binary_form,
// positions counted from the start of `bytes`.
VCL_API void read_binary_properties(std::string_view bytes, FormHandler& handler);

// Reads a run of whole components laid out as in a binary form (each with
// its properties, their end marker, its children and its own end marker, one
// after the other, to the end of `bytes`) and reports them to `handler`.
// Bounds and errors as read_binary_form, positions counted from the start of
// `bytes`, nesting counted from the first component's level.
VCL_API void read_binary_components(std::string_view bytes, FormHandler& handler);

// Writes the events it receives as a binary form into `out`: exactly the
// bytes the events describe (values keep their types). "TPF0" goes before
// the root component. When an event cannot be expressed (a name of more than
// 255 bytes, a class name of 240 bytes or more without a prefix, which would
// read back as a prefix byte, a value that does not fit its type) it throws
// EWriteError; `out` then has taken a partial form. Whoever made `out`
// flushes it.
class VCL_API BinaryFormWriter : public FormHandler {
 public:
  explicit BinaryFormWriter(ByteSink& out) : out_(out) {}

  void begin_component(const ComponentHeader& header, SourcePosition where) override;
  void property(std::string_view name, SourcePosition where) override;
  void scalar(const Value& value, SourcePosition where) override;
  void begin_list(SourcePosition where) override;
  void end_list(SourcePosition where) override;
  void begin_collection(SourcePosition where) override;
  void begin_item(const std::optional<Value>& order, SourcePosition where) override;
  void end_item(SourcePosition where) override;
  void end_collection(SourcePosition where) override;
  void end_properties(SourcePosition where) override;
  void end_component(SourcePosition where) override;

  // Properties, or whole components, already laid out as in a binary form:
  // written byte for byte, as their events would write them, without
  // reading them again.
  void binary_properties(std::string_view bytes) override { out_.write(bytes); }
  void binary_components(std::string_view bytes) override { out_.write(bytes); }

 private:
  void write_short_string(std::string_view text, std::string_view what);
  void write_value(const Value& value);
  template <std::size_t Size>
  void write_integer(const Value& value, std::int64_t low, std::int64_t high);
  void write_bytes_value(const Value& value);
  void write_wide_string(const Value& value);
  void write_set(const Value& value);
  void write_length(std::size_t length);

  ByteSink& out_;
  int component_depth_ = 0;
};

}  // namespace vcl::form
