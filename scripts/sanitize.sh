#!/usr/bin/env bash
# Builds the extensions once more with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the whole suite against that build under Python 3.12. Any report fails the run.
# scripts/test.sh does the same in two steps (the build beside its other passes).
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

python="$(make_venv 3.12 sanitize)"
build_sanitized_wheel "$python"
PYTEST_ARGS=("$@")
PASS_TIMES=()
run_sanitized_tests "$python"
