// The designer host's packages: loaded through the package runtime, each
// contained unit's Register called, and what a package registered taken
// back before it is unloaded.
#pragma once

#include <string>
#include <vector>

#include "platform/classes/dsgnintf.hpp"
#include "platform/packages/packages.hpp"

namespace kestrane::tools {

class DesignerPackages {
 public:
  DesignerPackages() = default;
  DesignerPackages(const DesignerPackages&) = delete;
  DesignerPackages& operator=(const DesignerPackages&) = delete;
  // Takes back each package's registrations, then unloads it, last first.
  ~DesignerPackages();

  // Loads a package (EPackageError when refused: nothing of it stays loaded
  // or registered) and calls the exported Register of each unit it contains.
  void load(const std::string& file);

  // The package that registered a palette class, or 0.
  vcl::HMODULE package_of(vcl::TClass component_class) const;

  // The packages this host loaded, in load order.
  std::vector<vcl::HMODULE> modules() const;

 private:
  struct Loaded {
    vcl::HMODULE module;
    vcl::TRegistrationGroup group;
  };
  std::vector<Loaded> loaded_;
};

// The running program's own file (argv0 when the system cannot tell).
std::string program_path(const char* argv0);

// The Mirovale module that goes with this program: in the build tree
// (../package beside tools/) or the install tree (../lib beside bin/, or
// beside the program); empty when there is none.
std::string default_package_path(const std::string& program_path);

// The export name of a unit's Register procedure.
std::string register_export_name(const std::string& unit);

}  // namespace kestrane::tools
