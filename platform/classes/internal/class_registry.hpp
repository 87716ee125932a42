/// @file
/// The class registry's part in taking back a registration group: called by
/// FreeRegistrationGroup (dsgnintf.cpp), defined beside the registry
/// (classes.cpp).
#pragma once

#include "platform/classes/classes.hpp"

namespace vcl::detail {
/// Takes out every class that was registered while `group` was in force.
void UnRegisterGroupClasses(TRegistrationGroup group);
}  // namespace vcl::detail
