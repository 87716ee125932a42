// The package runtime's ELF backend: packages are shared objects loaded with
// dlopen; their plain export names are dynamic symbols too (names holding '@'
// cannot be, and stand only in the module's export table).
#include "platform/packages/internal/module_system.hpp"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

namespace vcl {

void detail::IdentifyModule(TLibModule& module, const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    throw Exception("The dynamic loader does not know the module");
  }
  module.Instance = reinterpret_cast<HMODULE>(info.dli_fbase);
  module.LoaderHandle = map;
  const std::string name = info.dli_fname != nullptr ? info.dli_fname : "";
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(name, error);
  module.FileName = error ? name : file.string();
  module.PackageName = std::filesystem::path(module.FileName).stem().string();
}

void* detail::SystemLoad(const std::string& path, std::string& error) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "";
  }
  return handle;
}

void detail::SystemRelease(void* handle) noexcept { dlclose(handle); }

const void* detail::SystemLoaderIdentity(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

namespace {

const void* own_symbol(const TLibModule& module, void* handle, const std::string& name) {
  void* address = dlsym(handle, name.c_str());
  if (address == nullptr) return nullptr;
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map == module.LoaderHandle ? address : nullptr;
}

}  // namespace

const void* detail::SystemSymbol(const TLibModule& module, void* handle, std::string_view name) {
  if (name.find('@') != std::string_view::npos || name.find('\0') != std::string_view::npos) return nullptr;
  const std::string symbol(name);
  if (handle != nullptr) return own_symbol(module, handle, symbol);
  // A module of the host: a handle of the module itself, which is attached.
  void* own = dlopen(module.FileName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (own == nullptr) return nullptr;
  const void* address = own_symbol(module, own, symbol);
  dlclose(own);
  return address;
}

}  // namespace vcl
