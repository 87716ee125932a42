/// @file
/// The package runtime's record of each package it loaded: the system
/// loader's handle and the loads that keep the package, the host's counted
/// apart from each requiring package's. Internal to the platform library.
#pragma once

#include <vector>

#include "platform/packages/packages.hpp"

namespace vcl::detail {

struct TLoadedPackage {
  TLibModule* Module = nullptr;  ///< its record in the module list, once the system has loaded it
  void* Handle = nullptr;        ///< the system loader's handle
  int HostLoads = 0;             ///< LoadPackage calls of the host not yet given back
  /// The loaded packages that require this one; each holds one load of it.
  std::vector<TLoadedPackage*> RequiredBy;
  /// The loaded packages this one requires (and holds a load of each).
  std::vector<TLoadedPackage*> Requires;
  bool Loading = true;  ///< from the checks to the end of Initialize

  int Loads() const { return HostLoads + static_cast<int>(RequiredBy.size()); }
};

}  // namespace vcl::detail
