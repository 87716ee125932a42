// Any bytes as a whole module file (ELF or PE): the checks the package
// runtime makes before the system's loader sees a file, then what the loader
// reads from a file that passes (its package information and exports). Each
// step either accepts or raises EResourceError; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/packages/internal/module_file_check.hpp"
#include "platform/packages/package_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const vcl::TModuleFile file = vcl::TModuleFile::Check(std::vector<std::uint8_t>(data, data + size), "fuzz");
    for (const vcl::TResourceEntry& entry : file.Resources().Entries()) {
      try {
        vcl::ParsePackageInfo(entry.Data, "fuzz");
      } catch (const vcl::EResourceError&) {
        // Malformed package information is refused too.
      }
    }
    (void)file.Exports("Initialize");
  } catch (const vcl::EResourceError&) {
    // A clear refusal is a valid outcome.
  }
  return 0;
}
