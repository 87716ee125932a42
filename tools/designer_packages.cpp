/*
 * Gives each loaded package a registration group of its own, so that what its units register can
 * be traced back to the package or withdrawn with it. load keeps module and group as a pair in
 * loaded_; package_of looks a class's group up there, and the destructor undoes the pairs from the
 * back. The free functions find the program's own file and, starting from its folder, a package to
 * load.
 */
#include "tools/designer_packages.hpp"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrane::tools {

namespace {

// Registration groups of packages start above the host's own group 0.
vcl::TRegistrationGroup next_group = 1;

}  // namespace

std::string register_export_name(const std::string& unit) { return "@" + unit + "@Register$qqrv"; }

void DesignerPackages::load(const std::string& file) {
  const vcl::HMODULE module = vcl::LoadPackage(file);
  const vcl::TRegistrationGroup group = next_group++;
  const vcl::TRegistrationGroup previous = vcl::CurrentRegistrationGroup();
  vcl::SetCurrentRegistrationGroup(group);
  try {
    for (const vcl::TPackageUnit& unit : vcl::GetPackageInfo(module).Contains) {
      using RegisterProc = void (*)();
      // A unit that does not export the procedure is skipped.
      if (const auto reg = vcl::GetProcAddressAs<RegisterProc>(module, register_export_name(unit.Name))) reg();
    }
  } catch (...) {
    // A failed registration leaves nothing of the package behind.
    vcl::SetCurrentRegistrationGroup(previous);
    // The group goes before the module, because its registrations refer to classes that live in
    // the package; the destructor keeps the same order.
    vcl::FreeRegistrationGroup(group);
    vcl::UnloadPackage(module);
    throw;
  }
  vcl::SetCurrentRegistrationGroup(previous);
  loaded_.push_back({module, group});
}

DesignerPackages::~DesignerPackages() {
  while (!loaded_.empty()) {
    const Loaded last = loaded_.back();
    loaded_.pop_back();
    vcl::FreeRegistrationGroup(last.group);
    try {
      vcl::UnloadPackage(last.module);
    } catch (const vcl::Exception&) {
      // A finalization failure at exit leaves nothing more to do.
    }
  }
}

vcl::HMODULE DesignerPackages::package_of(vcl::TClass component_class) const {
  const vcl::TRegistrationGroup group = vcl::GetPaletteClassGroup(component_class);
  for (const Loaded& entry : loaded_) {
    // Package groups start at 1, so a class of group 0 matches no entry and gives 0.
    if (entry.group == group) return entry.module;
  }
  return 0;
}

std::vector<vcl::HMODULE> DesignerPackages::modules() const {
  std::vector<vcl::HMODULE> result;
  for (const Loaded& entry : loaded_) result.push_back(entry.module);
  return result;
}

std::string program_path(const char* argv0) {
#ifdef _WIN32
  char buffer[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A length of MAX_PATH means the path was cut to fit the buffer; argv0 is used then.
  if (length > 0 && length < MAX_PATH) return std::string(buffer, length);
#else
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self.string();
#endif
  return argv0 != nullptr ? argv0 : "";
}

std::string default_package_path(const std::string& program_path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::weakly_canonical(fs::path(program_path), error);
  const fs::path folder = program.parent_path();
  const std::string module = std::string("Mirovale") + std::string(vcl::PackageFileExtension);
  // For /opt/k/bin/tool this tries /opt/k/package, the library folder under /opt/k, then
  // /opt/k/bin; the first regular file wins.
  for (const fs::path& candidate : {folder.parent_path() / "package" / module,
                                    folder.parent_path() / KESTRANE_INSTALL_LIBDIR / module, folder / module}) {
    if (fs::is_regular_file(candidate, error)) return candidate.string();
  }
  return {};
}

}  // namespace kestrane::tools
