#include "platform/packages/packages.hpp"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <link.h>
#endif

#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/packages/internal/module_system.hpp"

namespace vcl {

EPackageError::EPackageError(std::string package, TReason reason, const std::string& message)
    : Exception(message), package_(std::move(package)), reason_(reason) {}

namespace {

using TReason = EPackageError::TReason;

// The module list, in the order the modules entered it. Constant
// initialized, so modules can enter it from their start-up code whatever the
// order of static set-up.
constinit TLibModule* module_list = nullptr;

std::vector<std::string>& search_path() {
  static std::vector<std::string> folders;
  return folders;
}

TLibModule* find_module(HMODULE instance) {
  if (instance == 0) return nullptr;
  for (TLibModule* m = module_list; m != nullptr; m = m->Next) {
    if (m->Instance == instance) return m;
  }
  return nullptr;
}

TLibModule* find_module_by_loader(const void* loader_handle) {
  if (loader_handle == nullptr) return nullptr;
  for (TLibModule* m = module_list; m != nullptr; m = m->Next) {
    if (m->LoaderHandle == loader_handle) return m;
  }
  return nullptr;
}

// The handle of a language resource module, and back.
HMODULE language_module_handle(const TLanguageModule& module) { return reinterpret_cast<HMODULE>(&module) | 1u; }

const TResourceSet* resources_of(HMODULE instance) {
  for (TLibModule* m = module_list; m != nullptr; m = m->Next) {
    if ((instance & 1u) != 0) {
      if (m->LanguageModule && language_module_handle(*m->LanguageModule) == instance) {
        return &m->LanguageModule->Resources;
      }
    } else if (m->Instance == instance) {
      return m->Resources;
    }
  }
  return nullptr;
}

// A module that the runtime does not load or release: the host linked it
// (vcl30 among them), or the host loaded it on its own.
bool is_host_module(const TLibModule& m) { return m.LoadCount == 0 && !m.Loading; }

const void* own_dynamic_symbol(const TLibModule& module, void* handle, const char* name) {
  return detail::SystemSymbol(module, handle, name);
}

std::string package_name_of(const std::string& file_name) { return std::filesystem::path(file_name).stem().string(); }

// The package information of a module, or nothing when it has none.
std::optional<TPackageInfo> package_info_of(const TLibModule& module) {
  if (module.Resources == nullptr) return std::nullopt;
  const TResourceEntry* entry = module.Resources->Find(RT_RCDATA, "PACKAGEINFO");
  if (entry == nullptr) return std::nullopt;
  return ParsePackageInfo(entry->Data, module.FileName + " resource PACKAGEINFO");
}

// Loads packages by file; one instance per LoadPackage call.
class package_loader {
 public:
  explicit package_loader(TPackageContext context) : context_(context) {}

  TLibModule& load(const std::string& file_name);
  static void unload(TLibModule& module);

 private:
  [[noreturn]] static void refuse(const std::string& package, const std::string& file, TReason reason,
                                  const std::string& why) {
    throw EPackageError(package, reason, "Cannot load package " + package + " (" + file + "): " + why);
  }
  void check(TLibModule& module, const TPackageInfo& info);
  void load_required(TLibModule& module, const TPackageInfo& info);
  static void release_required(TLibModule& module) noexcept;

  TPackageContext context_;
};

// Releases a module loaded by the system's loader unless told to keep it.
struct loader_handle {
  void* handle;
  ~loader_handle() {
    if (handle != nullptr) detail::SystemRelease(handle);
  }
};

TLibModule& package_loader::load(const std::string& file_name) {
  const std::string name = package_name_of(file_name);
  std::error_code error;
  const std::string path = std::filesystem::absolute(file_name, error).string();
  if (error || !std::filesystem::is_regular_file(path, error)) {
    refuse(name, file_name, TReason::FileNotFound, "the file does not exist");
  }

  // A module already attached: a package loaded before, or a module of the host.
  if (void* present = detail::SystemFindLoaded(path)) {
    const loader_handle extra{present};
    if (TLibModule* module = find_module_by_loader(detail::SystemLoaderIdentity(present))) {
      if (module->Loading) {
        refuse(name, path, TReason::CircularRequirement, "it requires itself through the packages it requires");
      }
      if (!is_host_module(*module)) ++module->LoadCount;
      return *module;
    }
  }

  std::string why;
  loader_handle loaded{detail::SystemLoad(path, why)};
  if (loaded.handle == nullptr) {
    refuse(name, path, TReason::NotLoadable, why.empty() ? "the system cannot load it" : why);
  }
  TLibModule* found = find_module_by_loader(detail::SystemLoaderIdentity(loaded.handle));
  if (found == nullptr) {
    refuse(name, path, TReason::NoPackageInfo, "it has no package information (it is no package module)");
  }
  TLibModule& module = *found;
  module.Handle = loaded.handle;
  module.Loading = true;
  try {
    if (!module.ResourceError.empty()) {
      refuse(name, path, TReason::BadPackageInfo, "its resources cannot be read: " + module.ResourceError);
    }
    std::optional<TPackageInfo> info;
    try {
      info = package_info_of(module);
    } catch (const EResourceError& e) {
      refuse(name, path, TReason::BadPackageInfo, std::string("its package information is malformed: ") + e.what());
    }
    if (!info) refuse(name, path, TReason::NoPackageInfo, "it has no package information");
    check(module, *info);
    load_required(module, *info);

    const auto initialize =
        reinterpret_cast<void (*)()>(const_cast<void*>(own_dynamic_symbol(module, loaded.handle, "Initialize")));
    if (initialize == nullptr || own_dynamic_symbol(module, loaded.handle, "Finalize") == nullptr) {
      refuse(name, path, TReason::NoEntryPoint, "it exports no Initialize and Finalize");
    }
    try {
      initialize();
    } catch (const std::exception& e) {
      refuse(name, path, TReason::InitializationFailed, std::string("its initialization failed: ") + e.what());
    } catch (...) {
      refuse(name, path, TReason::InitializationFailed, "its initialization failed");
    }
  } catch (...) {
    release_required(module);
    module.Loading = false;
    module.Handle = nullptr;
    throw;  // `loaded` releases the module, whose SysInit takes it off the list
  }
  module.Loading = false;
  module.LoadCount = 1;
  loaded.handle = nullptr;  // kept: module.Handle
  return module;
}

void package_loader::check(TLibModule& module, const TPackageInfo& info) {
  const std::string& name = module.PackageName;
  if ((info.Flags & pfModuleTypeMask) != pfPackageModule) {
    refuse(name, module.FileName, TReason::BadPackageInfo, "its module type is not that of a package");
  }
  if (context_ == TPackageContext::Designer && (info.Flags & pfRunOnly) != 0) {
    refuse(name, module.FileName, TReason::RunOnly, "it is a run-only package, which the designer does not load");
  }
  if (context_ == TPackageContext::RunTime && (info.Flags & pfDesignOnly) != 0) {
    refuse(name, module.FileName, TReason::DesignOnly,
           "it is a design-only package, which an application does not load");
  }
  if ((info.Flags & pfIgnoreDupUnits) != 0) return;
  // Weak units (SysInit) stand in every module and never clash.
  for (const TPackageUnit& unit : info.Contains) {
    if ((unit.Flags & ufWeakUnit) != 0) continue;
    for (TLibModule* other = module_list; other != nullptr; other = other->Next) {
      if (other == &module) continue;
      std::optional<TPackageInfo> other_info;
      try {
        other_info = package_info_of(*other);
      } catch (const EResourceError&) {
        continue;  // a module whose information cannot be read contains nothing here
      }
      if (!other_info) continue;
      for (const TPackageUnit& theirs : other_info->Contains) {
        if ((theirs.Flags & ufWeakUnit) == 0 && SameText(theirs.Name, unit.Name)) {
          refuse(name, module.FileName, TReason::DuplicateUnit,
                 "it contains unit " + unit.Name + ", which package " + other->PackageName + " already contains");
        }
      }
    }
  }
}

void package_loader::load_required(TLibModule& module, const TPackageInfo& info) {
  const std::string& name = module.PackageName;
  for (const std::string& required : info.Requires) {
    TLibModule* present = nullptr;
    for (TLibModule* m = module_list; m != nullptr; m = m->Next) {
      if (m != &module && SameText(m->PackageName, required)) {
        present = m;
        break;
      }
    }
    if (present != nullptr) {
      if (present->Loading) {
        refuse(name, module.FileName, TReason::CircularRequirement,
               "its required package " + required + " requires it in turn");
      }
      if (!is_host_module(*present)) {
        ++present->LoadCount;
        module.Required.push_back(present);
      }
      continue;
    }
    // By file: beside the requiring package first, then on the search path.
    std::vector<std::string> folders{std::filesystem::path(module.FileName).parent_path().string()};
    folders.insert(folders.end(), search_path().begin(), search_path().end());
    std::string file;
    for (const std::string& folder : folders) {
      std::error_code error;
      const std::filesystem::path candidate =
          std::filesystem::path(folder) / (required + std::string(PackageFileExtension));
      if (std::filesystem::is_regular_file(candidate, error)) {
        file = candidate.string();
        break;
      }
    }
    if (file.empty()) {
      std::string looked;
      for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder;
      refuse(name, module.FileName, TReason::MissingRequiredPackage,
             "its required package " + required + " cannot be found (" + required + std::string(PackageFileExtension) +
                 " in " + looked + ")");
    }
    TLibModule* loaded = nullptr;
    try {
      loaded = &load(file);
    } catch (const EPackageError& e) {
      if (e.Reason() == TReason::CircularRequirement) {
        refuse(name, module.FileName, TReason::CircularRequirement,
               "its required package " + required + " requires it in turn");
      }
      refuse(name, module.FileName, TReason::RequiredPackageRefused,
             "its required package " + required + " was refused: " + e.what());
    }
    if (!is_host_module(*loaded)) module.Required.push_back(loaded);
  }
}

void package_loader::release_required(TLibModule& module) noexcept {
  std::vector<TLibModule*> required;
  required.swap(module.Required);
  for (auto it = required.rbegin(); it != required.rend(); ++it) {
    try {
      unload(**it);
    } catch (...) {
      // Unloading goes on; the package that failed to finalize is released.
    }
  }
}

void package_loader::unload(TLibModule& module) {
  if (--module.LoadCount > 0) return;
  const std::string name = module.PackageName;
  const std::string file = module.FileName;
  std::string failure;
  if (const auto finalize =
          reinterpret_cast<void (*)()>(const_cast<void*>(own_dynamic_symbol(module, module.Handle, "Finalize")))) {
    try {
      finalize();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
  }
  void* handle = module.Handle;
  module.Handle = nullptr;
  std::vector<TLibModule*> required;
  required.swap(module.Required);
  // The module's SysInit takes it off the list; `module` is gone after this.
  detail::SystemRelease(handle);
  for (auto it = required.rbegin(); it != required.rend(); ++it) {
    try {
      unload(**it);
    } catch (const EPackageError& e) {
      if (failure.empty()) failure = e.what();
    }
  }
  if (!failure.empty()) {
    throw EPackageError(name, TReason::FinalizationFailed,
                        "Package " + name + " (" + file + ") was unloaded, but its finalization failed: " + failure);
  }
}

// The unit of "@Unit<suffix>", or "" for any other name.
std::string unit_of_export(std::string_view name, std::string_view suffix) {
  if (name.size() > suffix.size() + 1 && name[0] == '@' && name.ends_with(suffix)) {
    const std::string_view unit = name.substr(1, name.size() - 1 - suffix.size());
    if (unit.find('@') == std::string_view::npos) return std::string(unit);
  }
  return {};
}

std::string unit_name_at(const void* address, std::string_view suffix) {
  if (address == nullptr) return {};
#if defined(_WIN32)
  // A module's unit table reaches the platform's units through import thunks.
  address = detail::SystemResolveThunk(address);
#endif
  for (TLibModule* m = module_list; m != nullptr; m = m->Next) {
    if (m->Exports != nullptr) {
      for (std::size_t i = 0; i < m->Exports->Count; ++i) {
        const TExportEntry& e = m->Exports->Entries[i];
        if (e.Address != address) continue;
        if (std::string unit = unit_of_export(e.Name, suffix); !unit.empty()) return unit;
      }
    }
#if defined(_WIN32)
    // A PE module's names are its real exports.
    for (const auto& [name, export_address] : detail::SystemExports(m->Instance)) {
      if (export_address != address) continue;
      if (std::string unit = unit_of_export(name, suffix); !unit.empty()) return unit;
    }
#endif
  }
  return {};
}

}  // namespace

void SetPackageSearchPath(std::vector<std::string> folders) { search_path() = std::move(folders); }

HMODULE LoadPackage(const std::string& file_name, TPackageContext context) {
  package_loader loader(context);
  return loader.load(file_name).Instance;
}

void UnloadPackage(HMODULE instance) {
  TLibModule* module = find_module(instance);
  if (module == nullptr || is_host_module(*module) || module->Loading) {
    const std::string name = module != nullptr ? module->PackageName : "?";
    throw EPackageError(name, TReason::NotLoaded,
                        "Cannot unload package " + name + ": the package runtime did not load it");
  }
  package_loader::unload(*module);
}

// --- Exports -----------------------------------------------------------------------

const void* GetProcAddress(HMODULE instance, std::string_view name) {
  const TLibModule* module = find_module(instance);
  if (module == nullptr) return nullptr;
  if (module->Exports != nullptr) {
    for (std::size_t i = 0; i < module->Exports->Count; ++i) {
      if (name == module->Exports->Entries[i].Name) return module->Exports->Entries[i].Address;
    }
  }
  if (name.find('\0') != std::string_view::npos) return nullptr;
  const std::string symbol(name);
#if defined(_WIN32)
  // PE export names may hold '@': every name is a real export.
  return own_dynamic_symbol(*module, module->Handle, symbol.c_str());
#else
  if (name.find('@') != std::string_view::npos) return nullptr;
  if (module->Handle != nullptr) return own_dynamic_symbol(*module, module->Handle, symbol.c_str());
  // A module of the host: ask the loader for a handle of the module itself.
  void* handle = dlopen(module->FileName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  const void* address = own_dynamic_symbol(*module, handle, symbol.c_str());
  dlclose(handle);
  return address;
#endif
}

// --- Resources -------------------------------------------------------------------------

HMODULE FindResourceHInstance(HMODULE instance) {
  const TLibModule* module = find_module(instance);
  if (module == nullptr) return 0;
  return module->LanguageModule ? language_module_handle(*module->LanguageModule) : module->Instance;
}

const TResourceEntry* FindResource(HMODULE instance, const TResourceId& type, const TResourceId& name) {
  const TResourceSet* resources = resources_of(instance);
  return resources != nullptr ? resources->Find(type, name) : nullptr;
}

const TResourceEntry* FindResourceEx(HMODULE instance, const TResourceId& type, const TResourceId& name,
                                     std::uint16_t language) {
  const TResourceSet* resources = resources_of(instance);
  return resources != nullptr ? resources->Find(type, name, language) : nullptr;
}

const TResourceEntry* FindModuleResource(HMODULE module, const TResourceId& type, const TResourceId& name) {
  const HMODULE resource_instance = FindResourceHInstance(module);
  if (resource_instance != module) {
    if (const TResourceEntry* entry = FindResource(resource_instance, type, name)) return entry;
  }
  return FindResource(module, type, name);
}

// --- The module list -----------------------------------------------------------------------

std::vector<HMODULE> EnumModules() {
  std::vector<HMODULE> modules;
  for (const TLibModule* m = module_list; m != nullptr; m = m->Next) modules.push_back(m->Instance);
  return modules;
}

TPackageInfo GetPackageInfo(HMODULE instance) {
  const TLibModule* module = find_module(instance);
  if (module == nullptr) throw EPackageError("?", TReason::NotLoaded, "No module is loaded at that handle");
  try {
    if (std::optional<TPackageInfo> info = package_info_of(*module)) return *info;
  } catch (const EResourceError& e) {
    throw EPackageError(module->PackageName, TReason::BadPackageInfo, e.what());
  }
  throw EPackageError(module->PackageName, TReason::NoPackageInfo,
                      "Module " + module->FileName + " has no package information");
}

TPackageDescription DescribePackage(HMODULE instance) {
  const TLibModule* module = find_module(instance);
  if (module == nullptr) throw EPackageError("?", TReason::NotLoaded, "No module is loaded at that handle");
  TPackageDescription d;
  d.Instance = module->Instance;
  d.ResInstance = FindResourceHInstance(instance);
  d.PackageName = module->PackageName;
  d.FileName = module->FileName;
  d.Info = GetPackageInfo(instance);
  d.LoadCount = module->LoadCount;
  d.LanguageModuleFile = module->LanguageModule ? module->LanguageModule->FileName : std::string();
  d.LanguageModuleError = module->LanguageModuleError;
  try {
    if (const TResourceEntry* text = FindModuleResource(instance, RT_RCDATA, "DESCRIPTION")) {
      d.Description = ReadZeroTerminatedUtf16(text->Data, module->PackageName + " resource DESCRIPTION");
    }
    if (const TResourceEntry* options = FindResource(instance, RT_RCDATA, "PACKAGEOPTIONS")) {
      d.Options = ParsePackageOptions(options->Data, module->PackageName + " resource PACKAGEOPTIONS");
    }
    if (const TResourceEntry* version = FindResource(instance, RT_VERSION, 1)) {
      d.Version = ParseVersionInfo(version->Data, module->PackageName + " version resource");
    }
  } catch (const EResourceError& e) {
    throw EPackageError(module->PackageName, TReason::BadPackageInfo, e.what());
  }
  if (const auto get_table = GetProcAddressAs<TGetPackageInfoTableProc>(instance, "@GetPackageInfoTable")) {
    const TPackageInfoTable* table = get_table();
    for (std::int32_t i = 0; table != nullptr && i < table->UnitCount; ++i) {
      const TPackageUnitEntry& entry = table->UnitInfo[i];
      std::string name = unit_name_at(detail::export_address(entry.Init), "@initialization$qqrv");
      if (name.empty()) name = unit_name_at(detail::export_address(entry.FInit), "@Finalization$qqrv");
      d.UnitNames.push_back(std::move(name));
    }
  }
  return d;
}

std::vector<TPackageDescription> LoadedPackages() {
  std::vector<TPackageDescription> packages;
  for (const TLibModule* m = module_list; m != nullptr; m = m->Next) {
    bool has_info = false;
    try {
      has_info = package_info_of(*m).has_value();
    } catch (const EResourceError&) {
      has_info = true;  // listed, so that DescribePackage reports what is wrong
    }
    if (!has_info) continue;
    try {
      packages.push_back(DescribePackage(m->Instance));
    } catch (const EPackageError& e) {
      TPackageDescription broken;
      broken.Instance = m->Instance;
      broken.PackageName = m->PackageName;
      broken.FileName = m->FileName;
      broken.LoadCount = m->LoadCount;
      broken.Error = e.what();
      packages.push_back(std::move(broken));
    }
  }
  return packages;
}

// --- Module start and end ---------------------------------------------------------------------

void RegisterModule(TLibModule& module) noexcept {
  module.Next = nullptr;
  TLibModule** tail = &module_list;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = &module;
}

void UnregisterModule(TLibModule& module) noexcept {
  for (TLibModule** link = &module_list; *link != nullptr; link = &(*link)->Next) {
    if (*link == &module) {
      *link = module.Next;
      module.Next = nullptr;
      return;
    }
  }
}

#if !defined(_WIN32)
void detail::IdentifyModule(TLibModule& module, const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    throw Exception("The dynamic loader does not know the module");
  }
  module.Instance = reinterpret_cast<HMODULE>(info.dli_fbase);
  module.LoaderHandle = map;
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(info.dli_fname != nullptr ? info.dli_fname : "", error);
  module.FileName = error ? std::string(info.dli_fname != nullptr ? info.dli_fname : "") : file.string();
  module.PackageName = package_name_of(module.FileName);
}

// --- The ELF dynamic loader ------------------------------------------------------------------

void* detail::SystemLoad(const std::string& path, std::string& error) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "";
  }
  return handle;
}

void* detail::SystemFindLoaded(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD); }

void detail::SystemRelease(void* handle) noexcept { dlclose(handle); }

const void* detail::SystemLoaderIdentity(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// A plain dynamic symbol of the module itself (not of a library it needs).
const void* detail::SystemSymbol(const TLibModule& module, void* handle, const char* name) {
  if (handle == nullptr) return nullptr;
  void* address = dlsym(handle, name);
  if (address == nullptr) return nullptr;
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map == module.LoaderHandle ? address : nullptr;
}
#endif

void detail::AttachLanguageModule(TLibModule& module) noexcept {
  try {
    module.LanguageModule = LoadLanguageModule(module.FileName, UserInterfaceLanguageAbbreviation());
  } catch (const std::exception& e) {
    module.LanguageModule.reset();
    module.LanguageModuleError = e.what();
  }
}

// --- vcl30 itself ---------------------------------------------------------------------------------

namespace {

const TPackageInfoTable* platform_package_info_table() { return &PlatformUnitTable(); }

const TExportEntry platform_export_entries[] = {
    {"Initialize", detail::export_address(&InitializePlatformUnits)},
    {"Finalize", detail::export_address(&FinalizePlatformUnits)},
    {"@GetPackageInfoTable", detail::export_address(&platform_package_info_table)},
#define VCL_UNIT_EXPORTS(Name)                                                              \
  {"@" #Name "@initialization$qqrv", detail::export_address(&units::Name::Initialization)}, \
      {"@" #Name "@Finalization$qqrv", detail::export_address(&units::Name::Finalization)},
    VCL_PLATFORM_UNITS(VCL_UNIT_EXPORTS)
#undef VCL_UNIT_EXPORTS
};
const TExportTable platform_exports{std::size(platform_export_entries), platform_export_entries};

std::vector<std::uint8_t> utf16_z(std::string_view ascii) {
  std::vector<std::uint8_t> bytes;
  for (const char c : ascii) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// vcl30's own start: the same steps as a package's SysInit, with resources
// made here (its package information lists the platform's units).
class platform_module {
 public:
  platform_module() {
    try {
      detail::IdentifyModule(record_, &record_);
      record_.PackageName = "vcl30";
      TPackageInfo info{pfPackageModule, {}, {}};
      for (const std::string_view unit : PlatformUnitNames()) info.Contains.push_back({std::string(unit), 0});
      package_info_ = BuildPackageInfo(info);
      description_ = utf16_z("Platform run-time package vcl30");
      resources_ = TResourceSet({{RT_RCDATA, "PACKAGEINFO", LANG_NEUTRAL, package_info_},
                                 {RT_RCDATA, "DESCRIPTION", LANG_NEUTRAL, description_}});
      record_.Resources = &resources_;
    } catch (const std::exception& e) {
      record_.ResourceError = e.what();
    }
    detail::AttachLanguageModule(record_);
    record_.Exports = &platform_exports;
    RegisterModule(record_);
  }
  ~platform_module() { UnregisterModule(record_); }
  platform_module(const platform_module&) = delete;
  platform_module& operator=(const platform_module&) = delete;

 private:
  TLibModule record_;
  std::vector<std::uint8_t> package_info_;
  std::vector<std::uint8_t> description_;
  TResourceSet resources_;
};

// First among the library's static objects (before the host's usage of the
// units), last to go.
__attribute__((init_priority(101))) platform_module platform_module_instance;

}  // namespace

}  // namespace vcl
