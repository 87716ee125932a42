/// @file
/// The designer's entry to the Kestrane unit.
#pragma once

namespace kestrane {

/// Called by the designer once the package is loaded: attaches TAboutEditor to
/// every TAbout property and puts TKestrane on the palette page "Varnel".
void Register();

}  // namespace kestrane
