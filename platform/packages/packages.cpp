#include "platform/packages/packages.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/packages/internal/loaded_packages.hpp"
#include "platform/packages/internal/module_file_check.hpp"
#include "platform/packages/internal/module_system.hpp"

namespace vcl {

EPackageError::EPackageError(std::string package, TReason reason, const std::string& message)
    : Exception(message), package_(std::move(package)), reason_(reason) {}

namespace {

using TReason = EPackageError::TReason;
using detail::TLoadedPackage;

// The module list, in the order the modules entered it. Constant
// initialized, so modules can enter it from their start-up code whatever the
// order of static set-up.
constinit TLibModule* module_list = nullptr;

// The packages the runtime loaded (and is loading), in load order.
std::vector<std::unique_ptr<TLoadedPackage>>& loaded_packages() {
  static std::vector<std::unique_ptr<TLoadedPackage>> packages;
  return packages;
}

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

// The runtime's record of a listed module; nullptr for a module of the host
// (linked by it, vcl30 among them, or loaded by it on its own).
TLoadedPackage* record_of(const TLibModule* module) {
  if (module == nullptr) return nullptr;
  for (const auto& p : loaded_packages()) {
    if (p->Module == module) return p.get();
  }
  return nullptr;
}

void* handle_of(const TLibModule& module) {
  const TLoadedPackage* record = record_of(&module);
  return record != nullptr ? record->Handle : nullptr;
}

// Whether two names denote the same file.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// The listed module loaded from that file.
TLibModule* find_module_by_file(const std::string& path) {
  for (TLibModule* m = module_list; m != nullptr; m = m->Next) {
    if (same_file(m->FileName, path)) return m;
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

std::string package_name_of(const std::string& file_name) { return std::filesystem::path(file_name).stem().string(); }

// The package information in a set of resources, or nothing when it has none.
std::optional<TPackageInfo> package_info_in(const TResourceSet& resources, const std::string& file) {
  const TResourceEntry* entry = resources.Find(RT_RCDATA, "PACKAGEINFO");
  if (entry == nullptr) return std::nullopt;
  return ParsePackageInfo(entry->Data, file + " resource PACKAGEINFO");
}

// The package information of a listed module, or nothing when it has none.
std::optional<TPackageInfo> package_info_of(const TLibModule& module) {
  if (module.Resources == nullptr) return std::nullopt;
  return package_info_in(*module.Resources, module.FileName);
}

// Loads packages by file; one instance per LoadPackage call.
class PackageLoader {
 public:
  explicit PackageLoader(TPackageContext context) : context_(context) {}

  // A load of the host (`holder` nullptr) or of the package `holder`, which
  // requires it. Returns the module, which is a module of the host when the
  // file is one.
  TLibModule& load(const std::string& file_name, TLoadedPackage* holder);
  // Gives back the load that `holder` (nullptr: the host) holds of `package`.
  static void give_back(TLoadedPackage& package, TLoadedPackage* holder);

 private:
  [[noreturn]] static void refuse(const std::string& package, const std::string& file, TReason reason,
                                  const std::string& why) {
    throw EPackageError(package, reason, "Cannot load package " + package + " (" + file + "): " + why);
  }
  static std::string absolute_file(const std::string& file_name);
  TLibModule& load_again(TLibModule& module, TLoadedPackage* holder);
  TPackageInfo read_checked(const std::string& name, const std::string& path);
  void check_flags(const std::string& name, const std::string& path, const TPackageInfo& info) const;
  static void check_units(const std::string& name, const std::string& path, const TPackageInfo& info);
  void load_required(TLoadedPackage& package, const std::string& name, const std::string& path,
                     const TPackageInfo& info);
  std::string find_required(const std::string& name, const std::string& path, const std::string& required) const;
  static void start(TLoadedPackage& package, const std::string& name, const std::string& path);
  static void count_load(TLoadedPackage& package, TLoadedPackage* holder);
  static void release(TLoadedPackage& package) noexcept;
  static void close(TLoadedPackage& package, bool finalize);
  static bool is_loaded(const TLoadedPackage* package);

  TPackageContext context_;
  std::vector<std::string> loading_;  // the files of this call's loads under way, outermost first
};

std::string PackageLoader::absolute_file(const std::string& file_name) {
  const std::string name = package_name_of(file_name);
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(file_name, error);
  if (error) refuse(name, file_name, TReason::FileNotFound, "the file does not exist");
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found || (error && !std::filesystem::exists(status))) {
    refuse(name, file_name, TReason::FileNotFound, "the file does not exist");
  }
  if (status.type() == std::filesystem::file_type::directory) {
    refuse(name, path.string(), TReason::NotLoadable, "it is a folder, not a package module");
  }
  if (status.type() != std::filesystem::file_type::regular) {
    refuse(name, path.string(), TReason::NotLoadable, "it is not a regular file");
  }
  return path.string();
}

TLibModule& PackageLoader::load(const std::string& file_name, TLoadedPackage* holder) {
  const std::string name = package_name_of(file_name);
  const std::string path = absolute_file(file_name);
  for (const std::string& file : loading_) {
    if (same_file(file, path)) {
      refuse(name, path, TReason::CircularRequirement, "it requires itself through the packages it requires");
    }
  }
  // A module that is attached already: a package loaded before, or a module of the host.
  if (TLibModule* present = find_module_by_file(path)) return load_again(*present, holder);

  // The checks, on the file as data: nothing of it has run yet.
  const TPackageInfo info = read_checked(name, path);
  loaded_packages().push_back(std::make_unique<TLoadedPackage>());
  TLoadedPackage& package = *loaded_packages().back();
  loading_.push_back(path);
  try {
    load_required(package, name, path, info);
    check_units(name, path, info);  // against the packages it brought in too
    start(package, name, path);
  } catch (...) {
    loading_.pop_back();
    release(package);
    throw;
  }
  loading_.pop_back();
  package.Loading = false;
  count_load(package, holder);
  return *package.Module;
}

TLibModule& PackageLoader::load_again(TLibModule& module, TLoadedPackage* holder) {
  TLoadedPackage* package = record_of(&module);
  if (package == nullptr) return module;  // the host's own module: nothing is counted
  if (package->Loading) {
    refuse(module.PackageName, module.FileName, TReason::CircularRequirement,
           "it requires itself through the packages it requires");
  }
  std::optional<TPackageInfo> info;
  try {
    info = package_info_of(module);
  } catch (const EResourceError& e) {
    refuse(module.PackageName, module.FileName, TReason::BadPackageInfo,
           std::string("its package information is malformed: ") + e.what());
  }
  if (!info) refuse(module.PackageName, module.FileName, TReason::NoPackageInfo, "it has no package information");
  check_flags(module.PackageName, module.FileName, *info);
  count_load(*package, holder);
  return module;
}

TPackageInfo PackageLoader::read_checked(const std::string& name, const std::string& path) {
  TModuleFile file;
  try {
    file = TModuleFile::Read(path);
  } catch (const EResourceError& e) {
    refuse(name, path, TReason::NotLoadable, std::string("it is not a module the system can load: ") + e.what());
  }
  if (!file.ResourceError().empty()) {
    refuse(name, path, TReason::BadPackageInfo, "its resources cannot be read: " + file.ResourceError());
  }
  if (!file.HasResources()) {
    refuse(name, path, TReason::NoPackageInfo, "it has no package information (it is no package module)");
  }
  std::optional<TPackageInfo> info;
  try {
    info = package_info_in(file.Resources(), path);
  } catch (const EResourceError& e) {
    refuse(name, path, TReason::BadPackageInfo, std::string("its package information is malformed: ") + e.what());
  }
  if (!info) refuse(name, path, TReason::NoPackageInfo, "it has no package information");
  check_flags(name, path, *info);
  check_units(name, path, *info);
  if (!file.Exports("Initialize") || !file.Exports("Finalize")) {
    refuse(name, path, TReason::NoEntryPoint, "it exports no Initialize and Finalize");
  }
  return *info;
}

void PackageLoader::check_flags(const std::string& name, const std::string& path, const TPackageInfo& info) const {
  if ((info.Flags & pfModuleTypeMask) != pfPackageModule) {
    refuse(name, path, TReason::BadPackageInfo, "its module type is not that of a package");
  }
  if (context_ == TPackageContext::Designer && (info.Flags & pfRunOnly) != 0) {
    refuse(name, path, TReason::RunOnly, "it is a run-only package, which the designer does not load");
  }
  if (context_ == TPackageContext::RunTime && (info.Flags & pfDesignOnly) != 0) {
    refuse(name, path, TReason::DesignOnly, "it is a design-only package, which an application does not load");
  }
}

void PackageLoader::check_units(const std::string& name, const std::string& path, const TPackageInfo& info) {
  if ((info.Flags & pfIgnoreDupUnits) != 0) return;
  // Weak units (SysInit) stand in every module and never clash.
  for (const TPackageUnit& unit : info.Contains) {
    if ((unit.Flags & ufWeakUnit) != 0) continue;
    for (const TLibModule* other = module_list; other != nullptr; other = other->Next) {
      std::optional<TPackageInfo> other_info;
      try {
        other_info = package_info_of(*other);
      } catch (const EResourceError&) {
        continue;  // a module whose information cannot be read contains nothing here
      }
      if (!other_info) continue;
      for (const TPackageUnit& theirs : other_info->Contains) {
        if ((theirs.Flags & ufWeakUnit) == 0 && SameText(theirs.Name, unit.Name)) {
          refuse(name, path, TReason::DuplicateUnit,
                 "it contains unit " + unit.Name + ", which package " + other->PackageName + " already contains");
        }
      }
    }
  }
}

std::string PackageLoader::find_required(const std::string& name, const std::string& path,
                                         const std::string& required) const {
  // Beside the requiring package first, then on the search path.
  std::vector<std::string> folders{std::filesystem::path(path).parent_path().string()};
  folders.insert(folders.end(), search_path().begin(), search_path().end());
  for (const std::string& folder : folders) {
    std::error_code error;
    const std::filesystem::path candidate =
        std::filesystem::path(folder) / (required + std::string(PackageFileExtension));
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  std::string looked;
  for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder;
  refuse(name, path, TReason::MissingRequiredPackage,
         "its required package " + required + " cannot be found (" + required + std::string(PackageFileExtension) +
             " in " + looked + ")");
}

void PackageLoader::load_required(TLoadedPackage& package, const std::string& name, const std::string& path,
                                  const TPackageInfo& info) {
  for (const std::string& required : info.Requires) {
    // A package that is loaded is taken by its name, wherever its file is.
    TLibModule* present = nullptr;
    for (TLibModule* m = module_list; m != nullptr; m = m->Next) {
      if (SameText(m->PackageName, required)) {
        present = m;
        break;
      }
    }
    try {
      if (present != nullptr) {
        load_again(*present, &package);
      } else {
        for (const std::string& file : loading_) {
          if (SameText(package_name_of(file), required)) {
            refuse(name, path, TReason::CircularRequirement,
                   "its required package " + required + " requires it in turn");
          }
        }
        load(find_required(name, path, required), &package);
      }
    } catch (const EPackageError& e) {
      if (e.PackageName() == name) throw;  // about this package itself
      if (e.Reason() == TReason::CircularRequirement) {
        refuse(name, path, TReason::CircularRequirement, "its required package " + required + " requires it in turn");
      }
      refuse(name, path, TReason::RequiredPackageRefused,
             "its required package " + required + " was refused: " + e.what());
    }
  }
}

// Gives the checked file to the system's loader and runs its Initialize.
void PackageLoader::start(TLoadedPackage& package, const std::string& name, const std::string& path) {
  std::string why;
  package.Handle = detail::SystemLoad(path, why);
  if (package.Handle == nullptr) {
    refuse(name, path, TReason::NotLoadable, why.empty() ? "the system cannot load it" : why);
  }
  package.Module = find_module_by_loader(detail::SystemLoaderIdentity(package.Handle));
  if (package.Module == nullptr) {
    refuse(name, path, TReason::NoPackageInfo, "it has no package information (it is no package module)");
  }
  const TLibModule& module = *package.Module;
  if (!module.ResourceError.empty()) {
    refuse(name, path, TReason::BadPackageInfo, "its resources cannot be read: " + module.ResourceError);
  }
  const auto initialize =
      reinterpret_cast<void (*)()>(const_cast<void*>(detail::SystemSymbol(module, package.Handle, "Initialize")));
  if (initialize == nullptr || detail::SystemSymbol(module, package.Handle, "Finalize") == nullptr) {
    refuse(name, path, TReason::NoEntryPoint, "it exports no Initialize and Finalize");
  }
  try {
    initialize();
  } catch (const std::exception& e) {
    refuse(name, path, TReason::InitializationFailed, std::string("its initialization failed: ") + e.what());
  } catch (...) {
    refuse(name, path, TReason::InitializationFailed, "its initialization failed");
  }
}

void PackageLoader::count_load(TLoadedPackage& package, TLoadedPackage* holder) {
  if (holder == nullptr) {
    ++package.HostLoads;
  } else {
    package.RequiredBy.push_back(holder);
    holder->Requires.push_back(&package);
  }
}

// Takes a package that never finished loading out again: its module (whose
// SysInit takes it off the list), then the loads it took of others.
void PackageLoader::release(TLoadedPackage& package) noexcept {
  try {
    close(package, /*finalize=*/false);
  } catch (...) {
    // A required package that failed to finalize is released nevertheless.
  }
}

bool PackageLoader::is_loaded(const TLoadedPackage* package) {
  const auto& packages = loaded_packages();
  return std::any_of(packages.begin(), packages.end(), [&](const auto& p) { return p.get() == package; });
}

void PackageLoader::give_back(TLoadedPackage& package, TLoadedPackage* holder) {
  if (holder == nullptr) {
    --package.HostLoads;
  } else {
    const auto it = std::find(package.RequiredBy.begin(), package.RequiredBy.end(), holder);
    if (it != package.RequiredBy.end()) package.RequiredBy.erase(it);
  }
  if (package.Loads() == 0 && !package.Loading) close(package, /*finalize=*/true);
}

// Runs Finalize (when asked), releases the module and forgets the package,
// then gives back the loads it held of the packages it requires, last first.
// A finalization failure is reported once all of that is done.
void PackageLoader::close(TLoadedPackage& package, bool finalize) {
  const std::string name = package.Module != nullptr ? package.Module->PackageName : std::string();
  const std::string file = package.Module != nullptr ? package.Module->FileName : std::string();
  std::string failure;
  if (finalize && package.Module != nullptr) {
    if (const auto finalize_proc = reinterpret_cast<void (*)()>(
            const_cast<void*>(detail::SystemSymbol(*package.Module, package.Handle, "Finalize")))) {
      try {
        finalize_proc();
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unknown exception";
      }
    }
  }
  // The module's SysInit takes it off the list.
  if (package.Handle != nullptr) detail::SystemRelease(package.Handle);
  const std::vector<TLoadedPackage*> required_packages = package.Requires;
  for (TLoadedPackage* required : required_packages) {
    const auto it = std::find(required->RequiredBy.begin(), required->RequiredBy.end(), &package);
    if (it != required->RequiredBy.end()) required->RequiredBy.erase(it);
  }
  auto& packages = loaded_packages();
  packages.erase(std::find_if(packages.begin(), packages.end(), [&](const auto& p) { return p.get() == &package; }));
  // `package` is gone. Closing one required package may close another of
  // the list first, so each is looked up again.
  for (std::size_t i = required_packages.size(); i-- > 0;) {  // last required, first closed
    TLoadedPackage* required = required_packages[i];
    if (!is_loaded(required) || required->Loads() > 0 || required->Loading) continue;
    try {
      close(*required, /*finalize=*/true);
    } catch (const EPackageError& e) {
      if (failure.empty()) failure = e.what();
    }
  }
  if (!failure.empty() && finalize) {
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
  PackageLoader loader(context);
  return loader.load(file_name, nullptr).Instance;
}

void UnloadPackage(HMODULE instance) {
  TLibModule* module = find_module(instance);
  TLoadedPackage* package = record_of(module);
  if (package == nullptr || package->Loading) {
    const std::string name = module != nullptr ? module->PackageName : "?";
    throw EPackageError(name, TReason::NotLoaded,
                        "Cannot unload package " + name + ": the package runtime did not load it");
  }
  if (package->HostLoads == 0) {
    std::string holders;
    for (const TLoadedPackage* holder : package->RequiredBy) {
      holders += (holders.empty() ? "" : ", ") + holder->Module->PackageName;
    }
    throw EPackageError(module->PackageName, TReason::NotLoaded,
                        "Cannot unload package " + module->PackageName +
                            ": the host holds no load of it (it stays as a package that " + holders + " requires)");
  }
  PackageLoader::give_back(*package, nullptr);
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
  return detail::SystemSymbol(*module, handle_of(*module), name);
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
  if (const TLoadedPackage* package = record_of(module)) {
    d.LoadCount = package->Loads();
    d.HostLoadCount = package->HostLoads;
    for (const TLoadedPackage* holder : package->RequiredBy) d.RequiredBy.push_back(holder->Module->PackageName);
  }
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
      if (const TLoadedPackage* package = record_of(m)) broken.LoadCount = package->Loads();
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
class PlatformModule {
 public:
  PlatformModule() {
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
  ~PlatformModule() { UnregisterModule(record_); }
  PlatformModule(const PlatformModule&) = delete;
  PlatformModule& operator=(const PlatformModule&) = delete;

 private:
  TLibModule record_;
  std::vector<std::uint8_t> package_info_;
  std::vector<std::uint8_t> description_;
  TResourceSet resources_;
};

// First among the library's static objects (before the host's usage of the
// units), last to go.
__attribute__((init_priority(101))) PlatformModule platform_module_instance;

}  // namespace

}  // namespace vcl
