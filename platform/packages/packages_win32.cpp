// The package runtime's Win32 backend: packages are PE DLLs loaded with
// LoadLibraryA; their exports are the DLL's real export names (which may hold
// '@'), their resources are read through the system's resource calls.
#include "platform/packages/internal/module_system.hpp"

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace vcl {

namespace {

::HMODULE system_module(HMODULE instance) { return reinterpret_cast<::HMODULE>(instance); }

// The code stays in the message as a decimal number: for 126 it reads "(error 126)".
std::string system_error_text(DWORD code) {
  return "the system's loader refused it (error " + std::to_string(code) + ")";
}

// The type or name of an enumerated resource: an ordinal or a text.
TResourceId resource_id(LPCSTR id) {
  // An id whose value fits in 16 bits is an ordinal carried in the pointer itself, so it must be
  // told apart before anything reads it as text: the pointer value 16 becomes ordinal 16.
  if (IS_INTRESOURCE(id)) return TResourceId(static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(id)));
  return TResourceId(std::string_view(id));
}

// The state one enumeration shares among its callbacks, passed through their LONG_PTR context.
// SystemModuleResources owns it on its stack, which works because the enumeration finishes before
// that method returns.
struct ResourceWalk {
  ::HMODULE module;
  std::vector<TResourceEntry> entries;
  // Empty while all goes well. The first failure fills it, and the callbacks read it to stop the
  // walk at every level.
  std::string error;
};

// Whether [data, data + size) lies inside the one mapping that holds `data`
// (the module's image): the sizes in a resource directory are outside bytes.
bool inside_mapping(const void* data, std::size_t size) {
  MEMORY_BASIC_INFORMATION info{};
  // VirtualQuery describes just one run of pages with equal attributes, so a large resource may
  // need several queries.
  if (VirtualQuery(data, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return false;
  const void* allocation = info.AllocationBase;
  const auto* end = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize;
  const auto* wanted = static_cast<const std::uint8_t*>(data) + size;
  // Walks region by region until the wanted end is covered. With 0x1000 bytes from `data` to the
  // region's end and a size of 0x1800, one more region must follow.
  while (end < wanted) {
    // A different AllocationBase means the next region belongs to another mapping, so the bytes
    // there are not this module's even if they are readable.
    if (VirtualQuery(end, &info, sizeof info) == 0 || info.AllocationBase != allocation || info.State != MEM_COMMIT) {
      return false;
    }
    end = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize;
  }
  return size <= static_cast<std::size_t>(end - static_cast<const std::uint8_t*>(data));
}

// Innermost callback, run for each language of one type and name. It adds an entry that views the
// module's memory, or records an error and returns FALSE to end the enumeration.
BOOL CALLBACK on_language(::HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR context) {
  auto& walk = *reinterpret_cast<ResourceWalk*>(context);
  HRSRC found = FindResourceExA(module, type, name, language);
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) {
    walk.error = "resource " + resource_id(name).ToString() + " of type " + resource_id(type).ToString() +
                 " cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return FALSE;
  }
  // The size comes from the resource directory, so it is checked against the mapping before a span
  // is built from it.
  const DWORD size = SizeofResource(module, found);
  if (!inside_mapping(data, size)) {
    walk.error = "resource " + resource_id(name).ToString() + " of type " + resource_id(type).ToString() + " claims " +
                 std::to_string(size) + " bytes beyond the end of the module";
    return FALSE;
  }
  walk.entries.push_back({resource_id(type), resource_id(name), language,
                          std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size)});
  return TRUE;
}

// The result of the inner enumeration is not used: a failure worth reporting is already in the
// walk's error, and returning FALSE for it keeps later names from being visited.
BOOL CALLBACK on_name(::HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
  EnumResourceLanguagesA(module, type, name, on_language, context);
  return reinterpret_cast<ResourceWalk*>(context)->error.empty();
}

// Passes the stop on to the outermost level, in the same way as on_name.
BOOL CALLBACK on_type(::HMODULE module, LPSTR type, LONG_PTR context) {
  EnumResourceNamesA(module, type, on_name, context);
  return reinterpret_cast<ResourceWalk*>(context)->error.empty();
}

}  // namespace

void detail::IdentifyModule(TLibModule& module, const void* address) {
  ::HMODULE handle = nullptr;
  // The lookup accepts any address inside the module. With UNCHANGED_REFCOUNT it takes no
  // reference, so there is nothing to release afterwards.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &handle)) {
    throw Exception("The system's loader does not know the module");
  }
  std::string file(MAX_PATH, '\0');
  for (;;) {
    // A name that does not fit is cut and the returned length equals the buffer size, so only a
    // smaller length proves the name complete. The buffer then doubles: 260, 520, 1040 and so on,
    // until the limit below ends the loop.
    const DWORD length = GetModuleFileNameA(handle, file.data(), static_cast<DWORD>(file.size()));
    if (length == 0) throw Exception("The module's file name is not known");
    if (length < file.size()) {
      file.resize(length);
      break;
    }
    if (file.size() >= 32768) throw Exception("The module's file name is too long");
    file.resize(file.size() * 2);
  }
  module.Instance = reinterpret_cast<HMODULE>(handle);
  module.LoaderHandle = handle;
  module.FileName = file;
  module.PackageName = std::filesystem::path(file).stem().string();
}

// Returns null on failure and only then sets `error`. A successful load holds one reference, which
// SystemRelease gives back.
void* detail::SystemLoad(const std::string& path, std::string& error) {
  // No system dialog for a module that cannot be loaded: the caller reports it.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ::HMODULE handle = LoadLibraryA(path.c_str());
  // Must be read before SetErrorMode restores the old mode, as a later system call may replace the
  // thread's last error.
  const DWORD code = GetLastError();
  SetErrorMode(previous);
  if (handle == nullptr) error = system_error_text(code);
  return handle;
}

void detail::SystemRelease(void* handle) noexcept { FreeLibrary(static_cast<::HMODULE>(handle)); }

// The same value that IdentifyModule stores in LoaderHandle: on Windows the module handle itself
// identifies the loaded module.
const void* detail::SystemLoaderIdentity(void* handle) { return handle; }

const void* detail::SystemSymbol(const TLibModule& module, void* /*handle*/, std::string_view name) {
  // PE export names may hold '@': every name is a real export.
  if (name.find('\0') != std::string_view::npos) return nullptr;
  // GetProcAddress needs a zero-terminated name, which a string_view does not promise. A zero
  // inside the name was refused above, because the call would stop there and look up just the
  // front part.
  const std::string symbol(name);
  return reinterpret_cast<const void*>(::GetProcAddress(system_module(module.Instance), symbol.c_str()));
}

// The returned entries view the module's mapped image and the set owns no copy, so the module must
// stay loaded while the set is used.
TResourceSet detail::SystemModuleResources(void* module, std::string_view source) {
  ResourceWalk walk{static_cast<::HMODULE>(module), {}, {}};
  // A module without resources makes the enumeration fail with
  // ERROR_RESOURCE_DATA_NOT_FOUND: an empty set.
  EnumResourceTypesA(walk.module, on_type, reinterpret_cast<LONG_PTR>(&walk));
  // An error discards the entries gathered before it: the caller gets the full set or an
  // exception.
  if (!walk.error.empty()) throw EResourceError(std::string(source) + ": " + walk.error);
  return TResourceSet(std::move(walk.entries));
}

// Lists the exports that have a name, with their addresses. A header or table that fails a check
// yields an empty list, not an exception.
std::vector<std::pair<std::string, const void*>> detail::SystemExports(HMODULE instance) {
  // The module is mapped by the system's loader; every offset is still checked
  // against the image's size.
  std::vector<std::pair<std::string, const void*>> exports;
  const auto* base = reinterpret_cast<const std::uint8_t*>(instance);
  // The system sets the low bit of a handle for a module mapped as a data file; such a value is
  // not the address of an image's headers.
  if (base == nullptr || (instance & 1u) != 0) return exports;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return exports;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return exports;
  const DWORD image_size = nt->OptionalHeader.SizeOfImage;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.VirtualAddress == 0 || dir.Size < sizeof(IMAGE_EXPORT_DIRECTORY) || dir.VirtualAddress > image_size ||
      image_size - dir.VirtualAddress < sizeof(IMAGE_EXPORT_DIRECTORY)) {
    return exports;
  }
  const auto* table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  // Testing `rva` first keeps the unsigned subtraction from wrapping. In an image of 0x5000 bytes,
  // 0x20 bytes at 0x4FF0 fail, since 0x10 are left.
  const auto inside = [&](DWORD rva, std::size_t bytes) { return rva <= image_size && image_size - rva >= bytes; };
  if (!inside(table->AddressOfNames, table->NumberOfNames * 4ull) ||
      !inside(table->AddressOfNameOrdinals, table->NumberOfNames * 2ull) ||
      !inside(table->AddressOfFunctions, table->NumberOfFunctions * 4ull)) {
    return exports;
  }
  const auto* names = reinterpret_cast<const DWORD*>(base + table->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + table->AddressOfNameOrdinals);
  const auto* functions = reinterpret_cast<const DWORD*>(base + table->AddressOfFunctions);
  for (DWORD i = 0; i < table->NumberOfNames; ++i) {
    // The ordinal table runs parallel to the names and holds indexes into the function table. An
    // entry that points outside is skipped, and the others are still listed.
    if (ordinals[i] >= table->NumberOfFunctions || names[i] >= image_size || functions[ordinals[i]] >= image_size) {
      continue;
    }
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    // The length search is bounded by the image's end, so a name without a terminating zero cannot
    // lead past it.
    exports.emplace_back(std::string(name, strnlen(name, image_size - names[i])), base + functions[ordinals[i]]);
  }
  return exports;
}

// Follows one import jump to the function behind it. An address that does not start with such a
// jump comes back unchanged, so callers can pass either kind.
const void* detail::SystemResolveThunk(const void* address) {
  // An i386 import thunk: FF 25 and the absolute address of the import slot.
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return address;
  const auto* code = static_cast<const std::uint8_t*>(address);
  const auto region_end = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize;
  // The thunk takes six bytes, two of opcode and four of address, so the region must hold that
  // many before the opcode is read.
  if (region_end - code < 6 || code[0] != 0xFF || code[1] != 0x25) return address;
  const void* const* slot = nullptr;
  // Copied byte by byte because the operand sits two bytes into the instruction and need not be
  // aligned for a pointer.
  std::memcpy(&slot, code + 2, sizeof slot);
  if (VirtualQuery(slot, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return address;
  return *slot;
}

}  // namespace vcl
