#!/usr/bin/env bash
# Checks a built package module with the binutils: the description stands in
# section .kdesc, the .res image in section .kres, and the only dynamic
# symbols the module defines are Initialize and Finalize (every other name is
# in its export table; nothing of the C++ inside leaks out).
# Usage: check_module_symbols.sh MODULE DESCRIPTION
set -euo pipefail
module=$1
description=$2
status=0

if ! readelf -p .kdesc "$module" | grep -qF "]  $description"; then
  echo "section .kdesc of $module does not hold \"$description\":" >&2
  readelf -p .kdesc "$module" >&2 || true
  status=1
fi
if ! readelf -S -W "$module" | grep -qE '\] \.kres +PROGBITS'; then
  echo "$module has no section .kres" >&2
  status=1
fi
symbols=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$symbols" != "Finalize Initialize " ]; then
  echo "dynamic symbols of $module: $symbols (expected: Finalize Initialize)" >&2
  status=1
fi
exit $status
