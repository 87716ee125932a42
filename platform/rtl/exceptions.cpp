#include "platform/rtl/exceptions.hpp"

namespace vcl {

EUnitNotInitialized::EUnitNotInitialized(std::string_view unit)
    : Exception("Unit " + std::string(unit) +
                " is not initialized: initialize the platform units first (vcl::InitializePlatformUnits)") {}

}  // namespace vcl
