"""Hostile hosts: crashes and stalls that must end as clear Python exceptions.

Each case that could crash the interpreter runs in a fresh one, so that a crash
fails its test instead of taking the test runner down."""

import pytest

from child_python import run_python


def lines_of(run):
    assert run.returncode == 0, run.stderr
    return run.stdout.splitlines()


@pytest.mark.parametrize("chips", [
    "type('Three', (list,), {'__len__': lambda self: 3})()",
    "type('Hollow', (list,), {'__iter__': lambda self: iter(())})([1, 2])",
    "type('Hollow', (tuple,), {'__iter__': lambda self: iter(())})((1, 2))",
])
def test_a_chip_list_whose_iteration_yields_nothing_fails_as_an_empty_one(chips):
    run = run_python(f"""
        import Tablehand, Velloran
        for chips in ([], {chips}):
            Tablehand.answers["get_base_units"] = lambda *args: chips
            try:
                Velloran.Velloran_Optimal_Base_Unit("c", "t", "EUR", 100, 4, 50)
            except ValueError as error:
                print(error)
    """)
    empty, hollow = [line for line in lines_of(run) if not line.startswith("Please wait")]
    assert hollow == empty and "no chip values" in empty


def test_each_module_object_looks_names_up_in_its_own_namespace():
    run = run_python("""
        import gc, importlib, sys, types
        import Velloran as first
        del sys.modules["Velloran"]
        import Velloran as second

        def wheel(result):
            return types.SimpleNamespace(spin_wheel=lambda: result)

        first.Percentages, second.Percentages = wheel(5), wheel(30)
        print(first.Velloran_Simulator(1, 100, 4, 50), second.Velloran_Simulator(1, 100, 4, 50))

        # A call into the other module object, made from inside a call, nests.
        inner = []
        def spin_wheel():
            inner.append(second.Velloran_Simulator(1, 100, 4, 50))
            return 5
        first.Percentages = types.SimpleNamespace(spin_wheel=spin_wheel)
        print(first.Velloran_Simulator(1, 100, 4, 50), inner[0])

        # A failed re-import leaves the loaded module objects as they were.
        del sys.modules["Velloran"]
        sys.modules["Live_Graph"] = None
        try:
            import Velloran
        except ImportError:
            pass
        first.Percentages = wheel(5)
        print(first.Velloran_Simulator(1, 100, 4, 50), second.Velloran_Simulator(1, 100, 4, 50))

        # A function keeps its namespace after its module object is gone, and a
        # reload defines the functions again in the same namespace.
        simulate = second.Velloran_Simulator
        del second
        gc.collect()
        sys.modules["Velloran"] = first
        del sys.modules["Live_Graph"]
        importlib.reload(first)
        first.Percentages = wheel(5)
        print(simulate(1, 100, 4, 50), first.Velloran_Simulator(1, 100, 4, 50))
    """)
    assert lines_of(run) == ["yes no", "yes no", "yes no", "no yes"]


def test_a_reimport_whose_old_namespace_calls_velloran_from_a_destructor():
    run = run_python("""
        import sys
        import Velloran

        class Trap:
            def __del__(self):
                print("destructor", simulate(1, 100, 4, 50))

        simulate = Velloran.Velloran_Simulator
        Velloran.trap = Trap()
        del sys.modules["Velloran"], Velloran
        import Velloran
        print("reimported", Velloran.find_street(19), simulate(1, 100, 4, 50) in ("yes", "no"))
    """)
    assert "reimported [8] True" in lines_of(run)


def test_sub_interpreters_are_refused_and_the_main_module_keeps_working():
    run = run_python("""
        import _testcapi
        try:
            import _interpreters as interpreters
        except ImportError:
            import _xxsubinterpreters as interpreters
        import Velloran

        attempt = "\\n".join([
            "try:",
            "    import Velloran",
            "    print('imported')",
            "except ImportError:",
            "    print('ImportError')",
        ])
        _testcapi.run_in_subinterp(attempt)
        isolated = interpreters.create()
        interpreters.run_string(isolated, attempt)
        interpreters.destroy(isolated)
        print(Velloran.find_street(19), Velloran.Velloran_Simulator(1, 100, 4, 50))
    """)
    assert lines_of(run) == ["ImportError", "ImportError", "[8] yes"]


@pytest.mark.parametrize("reentry", [
    # A host operation of the live session's set-up starts another session.
    "Velloran.tk = types.SimpleNamespace(Tk=lambda: Velloran.Velloran_Strategy("
    "'Stake_us', 't', 'EUR', 1, 100, 4, 50, 1, 'a', 'v', False)); start = Velloran.tk.Tk",
    # The wheel of a simulated session simulates another session.
    "Velloran.Percentages = types.SimpleNamespace(spin_wheel=lambda: "
    "Velloran.Velloran_Simulator(1, 100, 4, 50)); start = Velloran.Percentages.spin_wheel",
])
def test_deep_reentry_in_a_small_stack_thread_ends_in_recursion_error(reentry):
    run = run_python("""
        import threading, types
        import Velloran
        REENTRY

        def run():
            try:
                start()
            except RecursionError:
                print("RecursionError")

        threading.stack_size(512 * 1024)
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    """.replace("REENTRY", reentry))
    assert lines_of(run) == ["RecursionError"]
