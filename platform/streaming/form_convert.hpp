// Conversion between the binary and the text form: one parser driving the
// other form's writer, nothing else in between.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/vcl_api.hpp"
#include "platform/streaming/byte_sink.hpp"
#include "platform/streaming/form_text.hpp"

namespace vcl::form {

// True when the data starts with the binary form's signature "TPF0"; any
// other data is taken for a text form.
VCL_API bool is_binary_form(std::string_view data);

// Reads a binary or a text form, whichever `data` is (is_binary_form), and
// reports it to `handler`; throws as read_binary_form or read_text_form does.
VCL_API void read_form(std::string_view data, FormHandler& handler);

// The text of a binary form, laid out as TextFormWriter describes. Throws
// EReadError for a binary form that cannot be read, EWriteError (with the
// byte offset) for one that the text form cannot express; nothing is returned
// then.
VCL_API std::string form_binary_to_text(std::string_view binary, LineEnding line_ending = LineEnding::crlf);

// The binary of a text form. Throws EReadError for a text that cannot be
// read, EWriteError (with the line) for names too long for the binary form.
VCL_API std::string form_text_to_binary(std::string_view text);

// Converts a form in either form (is_binary_form) to the text form, or to
// the binary form, into `out` as it is made: the same bytes as
// form_binary_to_text or form_text_to_binary give, never held whole in
// memory (a sink holds at most its buffer, a long value goes straight
// through it). Throws as they do, at the point where the input goes wrong;
// `out` may have taken bytes before it then, so that a caller that must not
// leave a partial form behind writes them somewhere it can take back. The
// caller flushes `out`.
VCL_API void write_form_as_text(std::string_view data, ByteSink& out, LineEnding line_ending = LineEnding::crlf);
VCL_API void write_form_as_binary(std::string_view data, ByteSink& out);

}  // namespace vcl::form
