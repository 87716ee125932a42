# kestrane_header_package(package target header): a header-only library.
#
# Natively it is find_package(package REQUIRED), which defines target.
# When cross compiling, the host's config package cannot be used: the find
# root excludes it, and its include folder (/usr/include) would put the host's
# C library headers in front of the target's. Instead the folder holding
# header (e.g. "nlohmann/json.hpp": the folder "nlohmann") is linked into a
# folder of the build tree that holds nothing else, and target becomes an
# imported interface library with that folder as a system include folder.
function(kestrane_header_package package target header)
  if(TARGET ${target})
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(${package} REQUIRED)
    return()
  endif()
  find_path(KESTRANE_${package}_HOST_INCLUDE_DIR "${header}" PATHS /usr/include /usr/local/include
    NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT KESTRANE_${package}_HOST_INCLUDE_DIR)
    message(FATAL_ERROR "${package}: ${header} not found in the host's include folders")
  endif()
  string(REGEX MATCH "^[^/]+" top "${header}")
  set(folder "${CMAKE_BINARY_DIR}/host-headers/${package}")
  file(MAKE_DIRECTORY "${folder}")
  if(NOT EXISTS "${folder}/${top}")
    file(CREATE_LINK "${KESTRANE_${package}_HOST_INCLUDE_DIR}/${top}" "${folder}/${top}" SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${folder}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${folder}")
endfunction()

# kestrane_runtime_dlls(target...): on Windows, copies the DLLs each program
# needs beside it after every link: the project's own DLLs it links
# (vcl30.dll) and the compiler's runtime DLLs (KESTRANE_MINGW_RUNTIME_DLLS
# from the toolchain file), so that the build tree's programs run without any
# search path. Does nothing elsewhere.
function(kestrane_runtime_dlls)
  if(NOT WIN32)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different $<TARGET_RUNTIME_DLLS:${target}> ${KESTRANE_MINGW_RUNTIME_DLLS}
              "$<TARGET_FILE_DIR:${target}>"
      COMMAND_EXPAND_LISTS
      VERBATIM)
  endforeach()
endfunction()
