#!/usr/bin/env bash
# Builds the extensions once more with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the whole suite against that build under Python 3.12. Any report fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

python="$(make_venv 3.12 sanitize)"
dist="$ROOT/build/sanitize-dist"
rm -rf "$dist"
"$python" -m pip wheel --quiet --no-deps -w "$dist" \
  -C cmake.define.VELLORAN_SANITIZE=address,undefined -C build-dir=build/sanitize "$ROOT" >&2
"$python" -m pip install --quiet --force-reinstall --no-deps "$dist"/velloran-*.whl

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# The interpreter itself is not instrumented: preload the runtimes, and leave leak
# detection to the reference-count tests (CPython keeps objects alive until exit).
LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)" \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$python" -m pytest -q -p no:cacheprovider "$@"
