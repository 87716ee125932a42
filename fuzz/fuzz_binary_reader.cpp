// Binary reader: any input is either refused with EReadError or read
// completely, and the binary writer then gives back exactly the input bytes
// (the reader keeps every type and width, so nothing may change).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/streaming/form_binary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string written;
  vcl::form::BinaryFormWriter writer(written);
  try {
    vcl::form::read_binary_form(input, writer);
  } catch (const vcl::form::EReadError&) {
    return 0;
  }
  if (written != input) __builtin_trap();
  return 0;
}
