#!/usr/bin/env bash
# Builds every tree and runs every test: the optimised build (with the format
# and clang-tidy checks), the sanitizer build, the fuzz targets' brief runs
# (clang and libFuzzer), then the 32-bit Windows build under wine (skipped,
# with the reason, where its packages cannot be installed). Each native build
# is its preset's workflow: `cmake --workflow --preset NAME` runs one alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test docs
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}"

for preset in release dev fuzz; do
  echo "== $preset"
  cmake --workflow --preset "$preset"
done

# The 32-bit Windows build, its tests run under wine. One X server for the
# whole run (the message box test needs a display, and wine's session keeps
# the display it started with): no wine session may be left from before, and
# the one of the run ends inside it. Where the packages cannot be installed
# the Win32 part is skipped, saying why; in CI it must run.
echo "== win32"
if scripts/install-deps.sh win32; then
  cmake --preset win32
  cmake --build --preset win32 -j "$jobs"
  prefix=$(sed -n 's/^KESTRANE_WINEPREFIX:PATH=//p' build/win32/CMakeCache.txt)
  export WINEPREFIX="${WINEPREFIX:-$prefix}"
  wineserver -w
  xvfb-run -a sh -c 'status=0; ctest --preset win32 -j "$1" || status=$?; wineserver -w; exit $status' sh "$jobs"
elif [ "${CI:-}" = true ]; then
  echo "test.sh: the Win32 packages (scripts/install-deps.sh win32) could not be installed; in CI the Win32 tests must run" >&2
  exit 1
else
  echo "test.sh: SKIPPED: the Win32 build and its wine tests; the packages of 'scripts/install-deps.sh win32' could not be installed (see above)" >&2
fi
