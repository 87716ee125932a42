# The installed package: headers, exported targets with a package
# configuration and version file, and a pkg-config file.
include(CMakePackageConfigHelpers)

set(KESTRANE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Kestrane")

# Public headers keep their folders under include/kestrane, as the sources
# include them ("component/kestrane.hpp", "platform/classes/classes.hpp").
# Headers in a platform part's internal/ folder are not installed.
foreach(header ${KESTRANE_PUBLIC_HEADERS})
  file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${header}")
  get_filename_component(folder "${relative}" DIRECTORY)
  install(FILES "${header}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kestrane/${folder}")
endforeach()

set_target_properties(vcl30 PROPERTIES EXPORT_NAME platform)
set_target_properties(kestrane_component PROPERTIES EXPORT_NAME component)

install(EXPORT KestraneTargets NAMESPACE Kestrane:: DESTINATION "${KESTRANE_INSTALL_CMAKEDIR}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/KestraneConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/KestraneConfig.cmake" INSTALL_DESTINATION "${KESTRANE_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/KestraneConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/KestraneConfig.cmake" "${PROJECT_BINARY_DIR}/KestraneConfigVersion.cmake"
  DESTINATION "${KESTRANE_INSTALL_CMAKEDIR}")

# The pkg-config file finds the prefix from its own place, so that the
# installed tree can be moved.
file(RELATIVE_PATH KESTRANE_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${PROJECT_SOURCE_DIR}/cmake/kestrane.pc.in" "${PROJECT_BINARY_DIR}/kestrane.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/kestrane.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
