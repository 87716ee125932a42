#!/usr/bin/env bash
# Builds every tree and runs every test: the optimised build, the sanitizer
# build and the fuzz targets' brief runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test docs
jobs=$(nproc)

for preset in release dev; do
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
