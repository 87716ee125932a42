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
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$function" \
  "$program" --benchmark_filter="$filter" --benchmark_min_time=0.05 >/dev/null 2>&1
callgrind_annotate --inclusive=yes --tree=calling "$out" 2>/dev/null | awk -v name="${function%%\**}" -v items="$items" '
  index($0, " > ") && index($0, name) && match($0, /\(([0-9,]+)x\)/) {
    calls = substr($0, RSTART + 1, RLENGTH - 3); gsub(",", "", calls)
    ir = $1; gsub(",", "", ir)
    printf "%s: %d instructions in %d calls of %d items, %.1f per item\n", name, ir, calls, items, ir / calls / items
    found = 1; exit
  }
  END { if (!found) { print "no calls of " name " found" > "/dev/stderr"; exit 1 } }'
