/// @file
/// The work of the platform units that own state in the object-model layer:
/// called by those units' initialization and finalization (the unit table),
/// defined beside the state they own.
#pragma once

namespace vcl::detail {

/// The work of the units that set something up, called from their
/// initialization and finalization (defined beside the state they own).
void CreateClassRegistry();  ///< classes.cpp
void FreeClassRegistry();
void CreateApplication();  ///< forms.cpp
void FreeApplication();
void CreateDesignerRegistries();  ///< dsgnintf.cpp
void FreeDesignerRegistries();
}  // namespace vcl::detail
