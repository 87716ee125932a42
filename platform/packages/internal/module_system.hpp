/// @file
/// The system loader's calls that the package runtime needs, one backend per
/// platform: the ELF dynamic loader (platform/packages.cpp) and the Win32
/// loader (platform/packages_win32.cpp). Internal to the platform library.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/packages/packages.hpp"

namespace vcl::detail {

/// Loads a module; nullptr and the loader's message in `error` when refused.
void* SystemLoad(const std::string& path, std::string& error);
/// A handle of a module that is attached already (one more reference, given
/// back with SystemRelease), or nullptr.
void* SystemFindLoaded(const std::string& path);
void SystemRelease(void* handle) noexcept;
/// What identifies a module in the list (TLibModule::LoaderHandle) for a handle.
const void* SystemLoaderIdentity(void* handle);
/// A symbol exported by the module itself; `handle` may be nullptr for a
/// module the runtime did not load.
const void* SystemSymbol(const TLibModule& module, void* handle, const char* name);

#if defined(_WIN32)
/// The resources of a module or of a language resource module loaded as
/// data, read through the system's resource calls; the entries view the
/// mapped image.
TResourceSet SystemModuleResources(void* module, std::string_view source);
/// The names and addresses of a loaded module's exports.
std::vector<std::pair<std::string, const void*>> SystemExports(HMODULE module);
/// The function an import thunk ("jmp [address]") leads to, or `address`.
const void* SystemResolveThunk(const void* address);
#endif

}  // namespace vcl::detail
