# Shared set-up for the scripts: one virtual environment per interpreter under
# .venv/, with the test tools installed. Sourced, not run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The host runs CPython 3.12; 3.13 proves the stable-ABI binary loads in newer releases.
find_python() {
  local version="$1"
  if command -v "python$version" >/dev/null 2>&1 && "python$version" -c "" 2>/dev/null; then
    echo "python$version"
  elif command -v pyenv >/dev/null 2>&1; then
    local full
    full="$(pyenv versions --bare | grep -E "^${version//./\\.}\.[0-9]+$" | tail -1)"
    [ -n "$full" ] && echo "$(pyenv root)/versions/$full/bin/python$version"
  fi
}

# make_venv VERSION [NAME]: prints the python of venv .venv/NAME (default pyVERSION),
# creating it on first use, with the test tools of requirements-dev.txt and the paper
# extra's packages.
make_venv() {
  local version="$1" venv="$ROOT/.venv/${2:-py$1}" python
  if [ ! -x "$venv/bin/python" ]; then
    python="$(find_python "$version")"
    if [ -z "$python" ]; then
      echo "Python $version not found" >&2
      return 1
    fi
    "$python" -m venv "$venv" >&2
    "$venv/bin/python" -m pip install --quiet --upgrade pip >&2
  fi
  # (Re)installs the test tools whenever their list changed since the last install.
  if ! cmp -s "$ROOT/requirements-dev.txt" "$venv/requirements-dev.txt"; then
    "$venv/bin/python" -m pip install --quiet -r "$ROOT/requirements-dev.txt" >&2
    cp "$ROOT/requirements-dev.txt" "$venv/requirements-dev.txt"
  fi
  install_paper_extra "$venv/bin/python" >&2
  install_build_requirements "$venv/bin/python" >&2
  echo "$venv/bin/python"
}

# install_build_requirements PYTHON: what pyproject.toml's build needs (scikit-build-core,
# nanobind), in PYTHON's environment, then what scikit-build-core asks for on this machine:
# CMake and Ninja from PyPI whenever the ones on the PATH are missing or older than the
# build needs (Debian 12's CMake 3.25 is too old for the stable-ABI module). The wheels are
# built there without an isolated environment, so that nanobind's headers keep one path
# from build to build and a build folder is reused: only what changed is compiled again.
install_build_requirements() {
  local python="$1" requirements
  mapfile -t requirements < <("$python" -c 'import sys, tomllib
with open(sys.argv[1], "rb") as file:
    print("\n".join(tomllib.load(file)["build-system"]["requires"]))' "$ROOT/pyproject.toml")
  "$python" -m pip install --quiet "${requirements[@]}"
  mapfile -t requirements < <(cd "$ROOT" && "$python" -c 'import scikit_build_core.build as build
for requirement in build.get_requires_for_build_wheel():
    print(requirement)')
  if [ "${#requirements[@]}" -gt 0 ]; then
    echo "== the build asks for ${requirements[*]} in $(dirname "$(dirname "$python")")"
    "$python" -m pip install --quiet "${requirements[@]}"
  fi
}

# with_old_cmake COMMAND...: runs COMMAND with a stand-in `cmake` first on the PATH that
# reports version 3.25.1, as Debian 12's does, so that a build proves it fetches a newer
# CMake rather than using the one it finds.
with_old_cmake() {
  local folder
  folder="$(mktemp -d)"
  cat >"$folder/cmake" <<'SH'
#!/bin/sh
# A stand-in for an old CMake: it answers the version questions and refuses the rest.
case "$*" in
  "-E capabilities") echo '{"version":{"string":"3.25.1","major":3,"minor":25,"patch":1}}' ;;
  "--version") echo "cmake version 3.25.1" ;;
  *) echo "stand-in cmake 3.25.1: not a real CMake" >&2; exit 1 ;;
esac
SH
  chmod +x "$folder/cmake"
  local status=0
  PATH="$folder:$PATH" "$@" || status=$?
  rm -rf "$folder"
  return "$status"
}

# with_progress WHAT COMMAND...: runs COMMAND and, once it has taken 2 seconds, says on
# standard error every 5 seconds that WHAT is still under way (on a terminal one line
# rewritten in place); COMMAND's own output and status pass through.
with_progress() {
  local what="$1" start ticker status=0
  shift
  start="$(date +%s)"
  (
    sleep 2
    while true; do
      if [ -t 2 ]; then
        printf '\r%s... %s s' "$what" "$(($(date +%s) - start))" >&2
      else
        echo "$what... $(($(date +%s) - start)) s" >&2
      fi
      sleep 5
    done
  ) >/dev/null &
  ticker=$!
  "$@" || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  [ -t 2 ] && [ "$(($(date +%s) - start))" -ge 2 ] && echo >&2
  echo "$what: done in $(($(date +%s) - start)) s" >&2
  return "$status"
}

# install_paper_extra PYTHON: the packages of pyproject.toml's `paper` extra, which the
# paper table and its tests use (the Velloran module itself needs none of them).
install_paper_extra() {
  local python="$1" requirements
  requirements="$("$python" -c 'import sys, tomllib
with open(sys.argv[1], "rb") as file:
    print("\n".join(tomllib.load(file)["project"]["optional-dependencies"]["paper"]))' \
    "$ROOT/pyproject.toml")"
  # Quick when they are there already: pip only checks the installed versions.
  "$python" -m pip install --quiet $requirements
}

# build_wheel PYTHON [PIP OPTIONS...]: builds the stable-ABI wheel into dist/ and prints its
# path (in PYTHON's environment, with its build requirements: see make_venv).
build_wheel() {
  local python="$1"
  shift
  rm -rf "$ROOT/dist"
  "$python" -m pip wheel --quiet --no-deps --no-build-isolation -w "$ROOT/dist" "$@" "$ROOT" >&2
  ls "$ROOT"/dist/velloran-*.whl
}

# build_sanitized_wheel PYTHON: the extensions built once more with AddressSanitizer and
# UndefinedBehaviorSanitizer (in build/sanitize, reused from run to run), installed into
# PYTHON's environment.
build_sanitized_wheel() {
  local python="$1" dist="$ROOT/build/sanitize-dist"
  rm -rf "$dist"
  "$python" -m pip wheel --quiet --no-deps --no-build-isolation -w "$dist" \
    -C cmake.define.VELLORAN_SANITIZE=address,undefined -C build-dir=build/sanitize "$ROOT" >&2
  "$python" -m pip install --quiet --force-reinstall --no-deps "$dist"/velloran-*.whl
}

# run_tests NAME PYTHON: one pass of the whole suite on two cores (pytest-xdist; tests
# marked with one xdist_group share a worker), with the arguments in PYTEST_ARGS,
# timed. A pass that runs no test (pytest's status 5) fails like any other.
run_tests() {
  local name="$1" start=$SECONDS status=0
  shift
  echo "== tests $name"
  "$@" -m pytest -q -p no:cacheprovider -n 2 --dist loadgroup "${PYTEST_ARGS[@]}" || status=$?
  echo "== tests $name: $((SECONDS - start)) s"
  PASS_TIMES+=("tests $name: $((SECONDS - start)) s")
  if [ "$status" = 5 ]; then
    echo "no test ran in the pass $name" >&2
  fi
  return "$status"
}

# run_sanitized_tests PYTHON [NOTE]: the suite against the sanitizer build in PYTHON's
# environment. The interpreter itself is not instrumented: the runtimes are preloaded,
# and leak detection is left to the reference-count tests (CPython keeps objects alive
# until exit). Any report aborts the worker, which fails the pass.
run_sanitized_tests() {
  LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_tests "under AddressSanitizer and UndefinedBehaviorSanitizer${2:-}" "$1"
}

# apt_install_missing WHAT PACKAGE...: installs Debian's PACKAGEs with apt when this runs
# as root with apt (as CI does); elsewhere, or when apt fails, says which packages are
# missing and WHAT follows from that, and goes on (the tests that need them skip and say why).
apt_install_missing() {
  local what="$1"
  shift
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "$* missing: $what" >&2
    return 0
  fi
  echo "== installing $* for $what"
  if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"; } \
      >/dev/null; then
    echo "could not install $*: $what" >&2
  fi
}

# install_browser: Debian's chromium and its WebDriver for the browser tests, when they
# are missing.
install_browser() {
  if command -v chromium >/dev/null 2>&1 && command -v chromedriver >/dev/null 2>&1; then
    return 0
  fi
  apt_install_missing "the browser tests will skip" chromium chromium-driver
}

# install_emscripten: Debian's emscripten for the page's engine (WebAssembly), when it is
# missing. Without it the explorer is written with its grid only, and the tests of the
# engine skip.
install_emscripten() {
  if command -v em++ >/dev/null 2>&1; then
    return 0
  fi
  apt_install_missing "the page's engine is not built, its tests will skip" emscripten
}

# The engine's sources: the exact engine, the series and the classic systems, plain C++,
# and the page's entry.
ENGINE_SOURCES=(strategy/engine/exact/*.cpp strategy/engine/series/*.cpp
  strategy/engine/systems/*.cpp strategy/web/*.cpp)
ENGINE_FLAGS=(-std=c++17 -O2 -Wall -Wextra -Werror -ffp-contract=off -fexceptions
  -Istrategy --bind -sMODULARIZE=1 -sEXPORT_NAME=loadVelloranEngine -sSINGLE_FILE=1
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sENVIRONMENT=web,worker)

# build_engine: the engine as one JavaScript file with its WebAssembly inside
# (build/wasm/velloran_engine.js), built once per version of its sources and flags
# (kept under build/wasm/<key>/), and prints its path. Without em++ it builds nothing
# and leaves no engine there.
build_engine() {
  if ! command -v em++ >/dev/null 2>&1; then
    # No engine rather than one built from other sources.
    rm -f "$ROOT/build/wasm/velloran_engine.js"
    return 0
  fi
  local key folder
  key="$(cd "$ROOT" && { cat "${ENGINE_SOURCES[@]}" strategy/engine/exact/*.hpp \
    strategy/engine/series/*.hpp strategy/engine/systems/*.hpp strategy/engine/round2_fast.hpp
    echo "${ENGINE_FLAGS[*]}"
    em++ --version; } \
    | sha256sum | cut -c1-16)"
  folder="$ROOT/build/wasm/$key"
  if [ ! -s "$folder/velloran_engine.js" ]; then
    echo "== building the page's engine (WebAssembly)" >&2
    mkdir -p "$folder"
    # Warnings are errors here as in the native build; the log is kept for the tests.
    # Debian's emscripten finds its JavaScript tools (acorn) under /usr/share/nodejs,
    # which a node from elsewhere does not search by itself.
    (cd "$ROOT" && NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}" \
      em++ "${ENGINE_FLAGS[@]}" "${ENGINE_SOURCES[@]}" \
      -o "$folder/velloran_engine.tmp.js") 2>"$folder/build.log" >&2 || {
      cat "$folder/build.log" >&2
      return 1
    }
    mv "$folder/velloran_engine.tmp.js" "$folder/velloran_engine.js"
  fi
  cp "$folder/velloran_engine.js" "$folder/build.log" "$ROOT/build/wasm/"
  echo "$ROOT/build/wasm/velloran_engine.js"
}
