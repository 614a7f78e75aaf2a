#!/usr/bin/env bash
# Checks the C++ format and the exact cent rounding under fused multiply-adds, builds
# the stable-ABI wheel once with Python 3.12 (warnings as errors, with a stand-in CMake
# 3.25 first on the PATH, as on a stock Debian 12), audits it, runs the whole
# test suite against that same binary under Python 3.12 and 3.13, then under 3.12 against a
# sanitizer build (built beside the wheel) with tkinter unimportable.
# Every pass runs on two cores (pytest-xdist) and prints its time; the times come again
# at the end. The pages are tested in headless chromium, installed here with apt
# when missing and run as root, as is emscripten, which builds the explorer's engine
# (WebAssembly) once per version of its sources, before the wheels that carry it.
# Arguments go to every pytest pass.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

PYTEST_ARGS=("$@")
PASS_TIMES=()
started=$SECONDS

# timed NAME COMMAND...: runs COMMAND and notes its time.
timed() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  echo "== $name: $((SECONDS - start)) s"
  PASS_TIMES+=("$name: $((SECONDS - start)) s")
}

set_up() {
  install_browser
  install_emscripten
  py312="$(make_venv 3.12)"
  py313="$(make_venv 3.13)"
  pysan="$(make_venv 3.12 sanitize)"
}
timed "set-up (environments, browser)" set_up

checks() {
  echo "== C++ format check"
  "$(dirname "$py312")/clang-format" --dry-run --Werror \
    $(find strategy installer tests -name '*.cpp' -o -name '*.hpp')
  echo "== exact cent rounding where the compiler fuses multiply-adds"
  bash "$ROOT/scripts/fma_check.sh"
}
timed "format and cent rounding checks" checks

engine() {
  if command -v em++ >/dev/null 2>&1; then
    build_engine >/dev/null
  else
    echo "== no emscripten: the explorer's engine is not built; its tests will skip"
  fi
}
timed "the explorer's engine (WebAssembly)" engine

# The sanitizer build goes on beside the wheel's, in its own build folder and environment
# (its log is shown when it fails), in a process group of its own so that a failure here
# stops all of it. Both are done before any test runs: the tests that measure how long
# another thread waits should not share the cores with a compiler.
sanitize_log="$ROOT/build/sanitize-build.log"
mkdir -p "$ROOT/build"
setsid -w bash -c 'source "$1/scripts/env.sh"; start=$SECONDS; build_sanitized_wheel "$2"
                   echo "sanitizer build, beside the wheel build: $((SECONDS - start)) s"' \
  _ "$ROOT" "$pysan" >"$sanitize_log" 2>&1 &
sanitize_build=$!
trap 'kill -- "-$sanitize_build" 2>/dev/null || true' EXIT

build() {
  # Built as on a stock Debian 12, whose CMake 3.25 is too old: a stand-in that says so
  # comes first on the PATH, and the build must fetch its own CMake rather than use it.
  with_old_cmake install_build_requirements "$py312"
  wheel="$(with_old_cmake build_wheel "$py312" -C cmake.define.VELLORAN_WERROR=ON)"
  # The same check the Windows wheel gets: nothing used outside the stable ABI.
  echo "== stable-ABI check of the wheel"
  "$(dirname "$py312")/abi3audit" --strict --summary "$wheel"
  "$py312" -m pip install --quiet --force-reinstall --no-deps "$wheel"
  "$py313" -m pip install --quiet --force-reinstall --no-deps "$wheel"
}
timed "wheel build, audit and installs" build

if ! wait "$sanitize_build"; then
  cat "$sanitize_log" >&2
  echo "the sanitizer build failed" >&2
  exit 1
fi
trap - EXIT
echo "== $(tail -n 1 "$sanitize_log")"
PASS_TIMES+=("$(tail -n 1 "$sanitize_log")")

run_tests "under $("$py312" -c 'import sys; print(sys.version.split()[0])')" "$py312"
run_tests "under $("$py313" -c 'import sys; print(sys.version.split()[0])')" "$py313"

# The CPython that tests the Windows wheel has no tkinter: the tests bring a stand-in.
# The sanitizer pass runs without it, so that one pass checks both: the build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a suite that needs no tkinter.
no_tkinter="$ROOT/scripts/without_tkinter"
if PYTHONPATH="$no_tkinter" "$pysan" -c "import tkinter" 2>/dev/null; then
  echo "tkinter is still importable" >&2
  exit 1
fi
PYTHONPATH="$no_tkinter" run_sanitized_tests "$pysan" ", tkinter unimportable"

echo "== times"
printf '   %s\n' "${PASS_TIMES[@]}"
echo "   in all: $((SECONDS - started)) s"
