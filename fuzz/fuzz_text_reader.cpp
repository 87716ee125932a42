// Text reader: any input is either refused with EReadError or read
// completely. For an accepted text T:
//   - its binary B (form_text_to_binary) exists unless a name is too long for
//     the binary form (EWriteError);
//   - the text writer fed straight from the reader gives a text T1 that the
//     binary B also converts to: text -> text equals text -> binary -> text;
//   - T1 reads back to the same binary B (the written text is a fixed point).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/streaming/form_binary.hpp"
#include "platform/streaming/form_convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string binary;
  try {
    binary = vcl::form::form_text_to_binary(input);
  } catch (const vcl::form::EReadError&) {
    return 0;
  } catch (const vcl::form::EWriteError&) {
    return 0;
  }
  std::string text;
  vcl::StringSink text_sink(text);
  vcl::form::TextFormWriter writer(text_sink);
  vcl::form::read_text_form(input, writer);  // whatever the reader gives, the text form can express
  if (vcl::form::form_binary_to_text(binary) != text) __builtin_trap();
  if (vcl::form::form_text_to_binary(text) != binary) __builtin_trap();
  return 0;
}
