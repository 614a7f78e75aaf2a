#!/usr/bin/env bash
# Proves the exact cent rounding holds where the compiler may fuse multiply-adds: builds
# the rounding checker (tests/support/round2_check.cpp) for a CPU with FMA, contraction allowed
# as each compiler allows it by default, and no guard but the header's own, with every
# C++ compiler found here. A control build of the same header without its pragmas must
# fail, which shows that the build really fuses the rounding's arithmetic here.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

if ! grep -qw fma /proc/cpuinfo 2>/dev/null; then
  echo "skipped: this CPU has no fused multiply-add"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/unguarded"
grep -v '^#pragma \(STDC\|GCC\|fp_contract\)' strategy/engine/round2_fast.hpp >"$work/unguarded/round2_fast.hpp"

# Half cents and their neighbours (read with strtod, the same doubles as Python's
# literals): with products fused, 0.005 rounds to 0.0.
values="$(printf '%s\n' 0.005 -0.005 0.015 0.025 2.675 1.005 0.125 104.5 12.345 1e-3 0.7)"

# check COMPILER HEADER_DIR: builds the checker with the compiler's default contraction
# (GCC fuses across statements in GNU mode) and prints its last line ("mismatches N").
check() {
  "$1" -std=gnu++17 -O2 -march=haswell -I "$2" tests/support/round2_check.cpp -o "$work/check"
  "$work/check" 1 300000 <<<"$values" | tail -1 || true
}

# Every compiler found must pass with the pragmas; at least one must fail without them,
# or the flags fused nothing that matters here and the check proved nothing.
compilers=0 caught=0
for compiler in g++ clang++; do
  command -v "$compiler" >/dev/null || continue
  compilers=$((compilers + 1))
  control="$(check "$compiler" "$work/unguarded")"
  guarded="$(check "$compiler" strategy/engine)"
  echo "$compiler -O2 -march=haswell: without the pragmas $control, with them $guarded"
  [ "$guarded" = "mismatches 0" ] || exit 1
  [ "$control" = "mismatches 0" ] || caught=$((caught + 1))
done
if [ "$compilers" -eq 0 ] || [ "$caught" -eq 0 ]; then
  echo "no compiler here fused the rounding's arithmetic: nothing was proven" >&2
  exit 1
fi
