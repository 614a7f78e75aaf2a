#!/usr/bin/env bash
# Builds Velloran, shows the street choice for a sample table history, then plays a few
# sessions on the paper table (a simulated host) and shows where the chart and e-mail landed.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

python="$(with_progress "setting up .venv/py3.12 (the first time: packages from PyPI)" \
  make_venv 3.12)"
# The explorer's engine (WebAssembly) goes into the wheel when emscripten is there (the
# wheel's build makes it; as root, scripts/env.sh installs emscripten:
# install_emscripten); without it the explorer is written with its grid only, and says so.
install_emscripten
wheel="$(with_progress "building Velloran (the first time: a few minutes)" build_wheel "$python")"
with_progress "installing it" "$python" -m pip install --quiet --force-reinstall --no-deps \
  "$wheel"
PYTHONPATH="$ROOT/tests/support/host" "$python" - <<'PY'
import Velloran

history = [19, 0, 5, 32, 1, 14, 27, 8, 36, 3, 22, 11, 17]  # oldest first
counter = [0] * 14
for result in history:
    counter = Velloran.count_streets(result, history, counter, False)
print("history:", history)
print("counter:", counter)
print("streets:", Velloran.bet_on_streets(counter))
PY

# The velloran command that installing the wheel put beside this environment's python.
velloran="$(dirname "$python")/velloran"

# Forty live sessions on paper tables: pauses run on a virtual clock, so this takes seconds.
# The run gets a folder of its own, paper-sessions/play-<date>-<time>-seed-7/, with a folder
# per session, the e-mails in outbox/, the summary against the exact odds (summary.csv,
# summary.png) and the run's settings in run.json.
# Its lines are shown as they come and kept, to find the run's folder.
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
"$velloran" play --sessions 40 --seed 7 --base-unit 1 --balance 100 --goal 20 \
  --max-loss 50 --wait 2 --mode Conservative --out "$ROOT/paper-sessions" | tee "$output"
run="$(sed -n 's/^run folder: //p' "$output")"

# The first session again, from the spins its wheel dealt, as from a recording of a real
# table, with the settings it was played with: the same session, in a replay folder of its own.
"$velloran" replay --spins "$run/session-001-seed-7/spins.txt" --base-unit 1 --balance 100 \
  --goal 20 --max-loss 50 --wait 2 --mode Conservative --out "$ROOT/paper-sessions"

# Every goal x max loss x chip x mode solved exactly, in one page to explore in a browser
# (works offline: open it with any browser), with the exact engine inside to compute any
# setting typed into it.
"$velloran" explore --balance 100 --out "$ROOT/paper-sessions/explorer.html"
