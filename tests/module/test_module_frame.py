"""What importing Velloran binds, and how its functions take their arguments."""

import pytest

import Velloran
from child_python import run_python
IMPORTED_NAMES = ["Tablehand", "time", "datetime", "os", "Percentages", "tk", "messagebox",
                  "math", "pyautogui", "json", "Live_Graph"]


def test_import_binds_the_host_modules_and_facilities_in_order():
    import datetime
    import tkinter
    import tkinter.messagebox

    names = [name for name in vars(Velloran) if not name.startswith("__")]
    assert names[:len(IMPORTED_NAMES)] == IMPORTED_NAMES
    assert Velloran.datetime is datetime.datetime
    assert Velloran.tk is tkinter and Velloran.messagebox is tkinter.messagebox


def test_import_touches_no_table_window_or_screen():
    run = run_python("""
        import Tablehand, Live_Graph, pyautogui
        import Velloran
        print(Tablehand.calls, Live_Graph.windows, pyautogui.calls)
    """)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["[]", "[]", "0"]


@pytest.mark.parametrize("missing", ["Tablehand", "Percentages", "pyautogui", "Live_Graph"])
def test_a_missing_module_fails_the_import_and_leaves_no_functions(missing):
    run = run_python(f"""
        import sys
        sys.modules[{missing!r}] = None  # makes "import {missing}" fail
        try:
            import Velloran
        except ImportError as error:
            print("ImportError", {missing!r} in str(error), "Velloran" in sys.modules)
    """)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["ImportError", "True", "False"]


@pytest.mark.parametrize("call", [
    lambda: Velloran.find_street(result=3),
    lambda: Velloran.bet_on_streets(counter_streets=[0] * 14),
    lambda: Velloran.find_street(),
    lambda: Velloran.find_street(3, 4),
    lambda: Velloran.find_street_for_count(3, []),
    lambda: Velloran.find_street_for_count(3, [], False, bet=True),
    lambda: Velloran.find_street_for_count(3, [], bet_on_zero=False, result=3),
])
def test_wrong_calls_fail_with_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_multi_parameter_functions_take_names_and_a_wrong_call_runs_nothing():
    counter = [0] * 14
    Velloran.count_streets(result=19, results=[19], counter_streets=counter, bet_on_zero=False)
    assert counter[8] == 0
    with pytest.raises(TypeError):
        Velloran.count_streets(19, [19], counter, False, extra=1)
    assert counter == [1] * 8 + [0] + [1] * 5
