// Binary reader: any input is either refused with EReadError or read
// completely, and the binary writer then gives back exactly the input bytes
// (the reader keeps every type and width, so nothing may change). Read again
// skipping properties and collections, as a handler may ask, it is
// refused with the same error, or read completely as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/streaming/form_binary.hpp"

namespace {

// Asks the reader to skip the properties of every other component and the
// contents of every list and collection.
class Skipping : public vcl::form::FormHandler {
 public:
  bool skips_properties(vcl::form::SourcePosition) override { return (components_++ % 2) == 0; }
  bool skips_contents(vcl::form::SourcePosition) override { return true; }

 private:
  std::size_t components_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::string written;
  vcl::StringSink written_sink(written);
  vcl::form::BinaryFormWriter writer(written_sink);
  try {
    vcl::form::read_binary_form(input, writer);
  } catch (const vcl::form::EReadError& e) {
    error = e.what();
  }
  if (error.empty() && written != input) __builtin_trap();
  std::string skipping_error;
  Skipping skipping;
  try {
    vcl::form::read_binary_form(input, skipping);
  } catch (const vcl::form::EReadError& e) {
    skipping_error = e.what();
  }
  if (skipping_error != error) __builtin_trap();
  return 0;
}
