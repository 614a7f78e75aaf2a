"""Any argument, no crash: the installer's one function reports instead of raising."""

import contextlib
import io
import os
import tempfile

from hypothesis import given, settings, strategies as st

from hostile import values

with contextlib.redirect_stdout(io.StringIO()):
    # The import registers beside the installed module, where there is no page: it
    # only prints that the page is missing.
    import Add_strategy_Velloran


@settings(max_examples=200, deadline=None)
@given(values, st.one_of(values, st.just(Add_strategy_Velloran.code1)),
       st.one_of(values, st.just("<select>")))
def test_any_arguments_are_reported_never_raised(file_path, code_to_add, target_line):
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "index.html")
        with open(page, "w") as file:
            file.write("<select>\n")
        previous = os.getcwd()
        os.chdir(folder)  # relative paths land in the scratch folder
        try:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                assert Add_strategy_Velloran.add_code_after_line(file_path, code_to_add,
                                                                 target_line) is None
        finally:
            os.chdir(previous)
        assert out.getvalue().endswith("\n") or out.getvalue() == ""
