#!/usr/bin/env bash
# Builds Velloran and shows the street choice for a sample table history.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

python="$(make_venv 3.12)"
wheel="$(build_wheel "$python")"
"$python" -m pip install --quiet --force-reinstall --no-deps "$wheel"
PYTHONPATH="$ROOT/tests/host" "$python" - <<'PY'
import Velloran

history = [19, 0, 5, 32, 1, 14, 27, 8, 36, 3, 22, 11, 17]  # oldest first
counter = [0] * 14
for result in history:
    counter = Velloran.count_streets(result, history, counter, False)
print("history:", history)
print("counter:", counter)
print("streets:", Velloran.bet_on_streets(counter))
PY
