#!/usr/bin/env bash
# Checks the C++ format and the exact cent rounding under fused multiply-adds, builds
# the stable-ABI wheel once with Python 3.12 (warnings as errors), audits it, runs the whole
# test suite against that same binary under Python 3.12 and 3.13, once more under 3.12
# with tkinter unimportable, then against a sanitizer build. The pages are tested in
# headless chromium, installed here with apt when missing and run as root, as is
# emscripten, which builds the explorer's engine (WebAssembly) once per version of its
# sources, before the wheel that carries it.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

install_browser
install_emscripten
py312="$(make_venv 3.12)"
py313="$(make_venv 3.13)"

echo "== C++ format check"
"$(dirname "$py312")/clang-format" --dry-run --Werror strategy/*.cpp strategy/*.hpp strategy/*/*.cpp strategy/*/*.hpp \
  installer/*.cpp installer/*.hpp tests/*.cpp

echo "== exact cent rounding where the compiler fuses multiply-adds"
bash "$ROOT/scripts/fma_check.sh"

if command -v em++ >/dev/null 2>&1; then
  build_engine >/dev/null
else
  echo "== no emscripten: the explorer's engine is not built; its tests will skip"
fi
wheel="$(build_wheel "$py312" -C cmake.define.VELLORAN_WERROR=ON)"

# The same check the Windows wheel gets: nothing used outside the stable ABI.
echo "== stable-ABI check of the wheel"
"$(dirname "$py312")/abi3audit" --strict --summary "$wheel"

for python in "$py312" "$py313"; do
  echo "== tests under $("$python" -c 'import sys; print(sys.version.split()[0])')"
  "$python" -m pip install --quiet --force-reinstall --no-deps "$wheel"
  "$python" -m pytest -q -p no:cacheprovider "$@"
done

# The CPython that tests the Windows wheel has no tkinter: the tests bring a stand-in.
echo "== tests under 3.12 with tkinter unimportable"
no_tkinter="$ROOT/scripts/without_tkinter"
if PYTHONPATH="$no_tkinter" "$py312" -c "import tkinter" 2>/dev/null; then
  echo "tkinter is still importable" >&2
  exit 1
fi
PYTHONPATH="$no_tkinter" "$py312" -m pytest -q -p no:cacheprovider "$@"

bash "$ROOT/scripts/sanitize.sh" "$@"
