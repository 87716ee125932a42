// Any bytes through every reader of package module data: a compiled
// resource image (and each resource in it as package information, options,
// version block and bitmap), and an ELF image's section table. Each reader
// either accepts or raises EResourceError; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/packages/internal/elf_sections.hpp"
#include "platform/packages/package_info.hpp"
#include "platform/packages/resources.hpp"

namespace {

template <class Read>
void accept_or_refuse(Read read) {
  try {
    read();
  } catch (const vcl::EResourceError&) {
    // A clear refusal is a valid outcome.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  accept_or_refuse([&] { vcl::ParsePackageInfo(bytes, "fuzz"); });
  accept_or_refuse([&] { vcl::ParsePackageOptions(bytes, "fuzz"); });
  accept_or_refuse([&] { vcl::ParseVersionInfo(bytes, "fuzz"); });
  accept_or_refuse([&] { vcl::ParseBitmap(bytes, "fuzz"); });
  accept_or_refuse([&] { vcl::FindElfSection(bytes, ".kres", "fuzz"); });
  accept_or_refuse([&] {
    const vcl::TResourceSet set = vcl::TResourceSet::Parse(bytes, "fuzz");
    for (const vcl::TResourceEntry& entry : set.Entries()) {
      accept_or_refuse([&] { vcl::ParsePackageInfo(entry.Data, "fuzz"); });
      accept_or_refuse([&] { vcl::ParseVersionInfo(entry.Data, "fuzz"); });
      accept_or_refuse([&] { vcl::ParseBitmap(entry.Data, "fuzz"); });
    }
  });
  return 0;
}
