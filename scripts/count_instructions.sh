#!/bin/bash
# Instructions per call of one function, counted by callgrind (stable where
# the clock of a shared machine is not).
#
# Usage: scripts/count_instructions.sh BENCHMARK_FILTER FUNCTION [ITEMS [PROGRAM]]
#   BENCHMARK_FILTER  a Google Benchmark filter (a regular expression)
#   FUNCTION          the demangled name callgrind collects inside, with
#                     its parameter list ('*' matches anything)
#   ITEMS             items (codes, days) per call, default 1
#   PROGRAM           default build/release/bench/derivation_bench
# Example (derive_code into a buffer):
#   scripts/count_instructions.sh 'BM_DeriveCodeIntoBuffer$' \
#     'kestrane::derive_code(double, int, int, std::array<char, 10ul>&)'
# Prints the instructions inside FUNCTION (callees included), its calls,
# and the instructions per item.
set -euo pipefail
filter=$1
function=$2
items=${3:-1}
program=${4:-build/release/bench/derivation_bench}
# A benchmark that runs each case in a forked child (stand_in_read_bench)
# leaves one output per process: the one that holds FUNCTION's calls counts.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.%p" --toggle-collect="$function" \
  "$program" --benchmark_filter="$filter" --benchmark_min_time=0.05 >/dev/null 2>&1
for profile in "$out"/callgrind.*; do
  callgrind_annotate --inclusive=yes --tree=calling "$profile" 2>/dev/null | awk -v name="${function%%\**}" -v items="$items" '
    !found && index($0, " > ") && index($0, name) && match($0, /\(([0-9,]+)x\)/) {
      calls = substr($0, RSTART + 1, RLENGTH - 3); gsub(",", "", calls)
      ir = $1; gsub(",", "", ir)
      printf "%s: %.0f instructions in %d calls of %d items, %.1f per item\n", name, ir, calls, items, ir / calls / items
      found = 1
    }
    END { if (!found) exit 1 }' && exit 0
done
echo "no calls of ${function%%\**} found" >&2
exit 1
