# Toolchain file: 32-bit Windows (PE32, i386) with the Debian mingw-w64 cross
# compilers, windres for .rc files and wine to run the built programs.
#
#   cmake -S . -B build/win32 --toolchain cmake/mingw-w64-i686.cmake
#
# Cache variables:
#   KESTRANE_MINGW_THREADS  posix (default) or win32: which GCC variant.
#       Both throw with DWARF-2 unwinding (libgcc_s_dw2-1.dll). GCC 12's win32
#       variant has no std::mutex, std::shared_mutex, std::condition_variable,
#       std::thread or std::future; posix has them all and costs one more
#       runtime DLL (libwinpthread-1.dll). std::atomic, std::call_once and
#       thread-safe function-local statics work in both.
#   KESTRANE_WINEPREFIX     the wine prefix the tests use (default: inside the
#       build folder, created by the first wine start or by `wineboot -i`).
#
# Programs and test programs link libstdc++ and libgcc as DLLs (the compiler's
# default): a C++ exception thrown in one module and caught in another needs
# one shared unwinder, and fully static modules terminate instead. To run a
# program, CMAKE_CROSSCOMPILING_EMULATOR (used by add_test, CTest and
# gtest_discover_tests) runs wine with WINEPATH naming the folders of those
# DLLs, so nothing has to be copied beside the programs for the tests. The
# environment variables WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES, when set,
# take precedence over the defaults below.
# KESTRANE_MINGW_RUNTIME_DLLS lists the files for an installation or a
# package, which must ship them beside the programs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KESTRANE_MINGW_THREADS "posix" CACHE STRING "GCC thread model variant: posix or win32")
set_property(CACHE KESTRANE_MINGW_THREADS PROPERTY STRINGS posix win32)
if(NOT KESTRANE_MINGW_THREADS MATCHES "^(posix|win32)$")
  message(FATAL_ERROR "KESTRANE_MINGW_THREADS must be posix or win32, not '${KESTRANE_MINGW_THREADS}'")
endif()

set(_kestrane_triple i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_kestrane_triple}-gcc-${KESTRANE_MINGW_THREADS} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_kestrane_triple}-g++-${KESTRANE_MINGW_THREADS} REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_kestrane_triple}-windres REQUIRED)
set(CMAKE_AR "/usr/bin/${_kestrane_triple}-ar" CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB "/usr/bin/${_kestrane_triple}-ranlib" CACHE FILEPATH "Ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${_kestrane_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime DLLs of this compiler variant, and their folders for WINEPATH.
set(KESTRANE_MINGW_RUNTIME_DLLS "")
set(_kestrane_runtime_dirs "")
foreach(_kestrane_dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${_kestrane_dll}
    OUTPUT_VARIABLE _kestrane_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${_kestrane_path}" AND EXISTS "${_kestrane_path}")
    get_filename_component(_kestrane_path "${_kestrane_path}" REALPATH)
    get_filename_component(_kestrane_dir "${_kestrane_path}" DIRECTORY)
    list(APPEND KESTRANE_MINGW_RUNTIME_DLLS "${_kestrane_path}")
    list(APPEND _kestrane_runtime_dirs "${_kestrane_dir}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _kestrane_runtime_dirs)
list(JOIN _kestrane_runtime_dirs ";" _kestrane_winepath)

# CMAKE_CROSSCOMPILING_EMULATOR is a small script written into the build
# folder: it sets wine's environment (a ';'-separated WINEPATH cannot be one
# element of a CMake list), creates the prefix once under a lock, so that
# tests started in parallel do not race to create it, and runs wine, whose
# exit status is the program's.
find_program(KESTRANE_WINE NAMES wine)
find_program(KESTRANE_WINEBOOT NAMES wineboot)
find_program(KESTRANE_WINESERVER NAMES wineserver)
if(KESTRANE_WINE AND KESTRANE_WINEBOOT AND KESTRANE_WINESERVER)
  set(KESTRANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix for running the built programs")
  set(_kestrane_runner "${CMAKE_BINARY_DIR}/kestrane-wine.sh")
  file(WRITE "${_kestrane_runner}" "#!/bin/sh
# Written by cmake/mingw-w64-i686.cmake: runs a Windows program under wine.
export WINEPREFIX=\"\${WINEPREFIX:-${KESTRANE_WINEPREFIX}}\"
export WINEDEBUG=\"\${WINEDEBUG:--all}\"
export WINEDLLOVERRIDES=\"\${WINEDLLOVERRIDES:-mscoree,mshtml=}\"
export WINEPATH=\"${_kestrane_winepath}\${WINEPATH:+;\$WINEPATH}\"
# The prefix is ready once wineboot has finished and its server has exited;
# until then every other start waits on the lock. (Wine writes system.reg
# early in wineboot, so that file does not say the prefix is ready; a start
# that went on at that point kept the server busy and the first start's
# wineserver -w waiting.)
if [ ! -f \"\$WINEPREFIX.ready\" ]; then
  mkdir -p \"\$(dirname \"\$WINEPREFIX\")\"
  flock \"\$WINEPREFIX.lock\" sh -c '[ -f \"\$WINEPREFIX.ready\" ] || { \"${KESTRANE_WINEBOOT}\" -i && \"${KESTRANE_WINESERVER}\" -w && touch \"\$WINEPREFIX.ready\"; }' >/dev/null 2>&1
fi
exec \"${KESTRANE_WINE}\" \"\$@\"
")
  file(CHMOD "${_kestrane_runner}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_kestrane_runner}")
endif()
