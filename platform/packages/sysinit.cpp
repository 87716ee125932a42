// SysInit: the start-up unit compiled into every package module (an object
// library each module links; each module has its own copy of this state).
//
// When the library is attached, the module records its instance, takes its
// own file name, reads its own resources, looks for a language resource
// module that belongs to its file and uses it for resources when one is
// found, and only then enters the module list. When the library is detached,
// it leaves the list and frees the language module.
//
// ELF: the module defines the two symbols below: its resources (a .res image
// in its section .kres, which the generated module source embeds) and its
// export table (VCL_DEFINE_MODULE_EXPORTS). Win32: the resources are the
// DLL's own, read through the system's resource calls, and its exports are
// the DLL's real exports.
#include "platform/packages/internal/module_system.hpp"
#include "platform/packages/packages.hpp"

#if !defined(_WIN32)
extern "C" {
extern const std::uint8_t vcl_module_resources[] __attribute__((visibility("hidden")));
extern const std::uint8_t vcl_module_resources_end[] __attribute__((visibility("hidden")));
extern const vcl::TExportTable vcl_module_exports __attribute__((visibility("hidden")));
}
#endif

namespace {

class ModuleStart {
 public:
  ModuleStart() noexcept {
    try {
      vcl::detail::IdentifyModule(record_, &record_);
#if defined(_WIN32)
      resources_ = vcl::detail::SystemModuleResources(reinterpret_cast<void*>(record_.Instance), record_.FileName);
#else
      resources_ = vcl::TResourceSet::Parse(
          {vcl_module_resources, static_cast<std::size_t>(vcl_module_resources_end - vcl_module_resources)},
          record_.FileName + " section " + std::string(vcl::ResourceSectionName));
#endif
      record_.Resources = &resources_;
    } catch (const std::exception& e) {
      record_.ResourceError = e.what();
    }
    vcl::detail::AttachLanguageModule(record_);
#if !defined(_WIN32)
    record_.Exports = &vcl_module_exports;
#endif
    vcl::RegisterModule(record_);
  }

  ~ModuleStart() {
    vcl::UnregisterModule(record_);
    record_.LanguageModule.reset();
  }

  ModuleStart(const ModuleStart&) = delete;
  ModuleStart& operator=(const ModuleStart&) = delete;

 private:
  vcl::TLibModule record_;
  vcl::TResourceSet resources_;
};

// The first of the module's static objects to start and the last to end.
__attribute__((init_priority(101))) ModuleStart sysinit;

}  // namespace
