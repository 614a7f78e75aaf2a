"""The installer registers the strategy while it is imported, so every case runs
in a fresh interpreter that imports a copy of the built module placed beside a
page in a temporary folder."""

import ast
import importlib.util
import os
import shutil
import stat
import subprocess
import sys

import pytest

TARGET = '<option value="Grand Meridian">Grand Meridian</option> '
OPTION = " " * 48 + '<option value="Velloran">Velloran</option>'
GRAND = "            " + TARGET
NL = os.linesep
MODULE_FILE = importlib.util.find_spec("Add_strategy_Velloran").origin


@pytest.fixture
def folder(tmp_path):
    shutil.copy(MODULE_FILE, tmp_path)
    return tmp_path


def page_of(folder):
    return folder / "index.html"


def run_import(folder, prelude="", after=""):
    """Imports the copy in `folder` in a new interpreter; returns its standard output."""
    code = "\n".join([
        "import sys",
        f"sys.path.insert(0, {str(folder)!r})",
        prelude,
        "import Add_strategy_Velloran",
        f"assert Add_strategy_Velloran.__file__.startswith({str(folder)!r})",
        after,
    ])
    # The timeout turns a page whose opening blocks into a failure, not a stuck suite.
    proc = subprocess.run([sys.executable, "-c", code], cwd=folder, capture_output=True,
                          text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


def only_module_and_page(folder):
    return sorted(p.name for p in folder.iterdir()) == sorted(
        [os.path.basename(MODULE_FILE), "index.html"])


def error_text(path):
    """What the interpreter's own text reading says about the page."""
    try:
        with open(path) as file:
            file.readlines()
    except Exception as error:
        return f"An error occurred: {error}\n"
    raise AssertionError("reading was expected to fail")


def test_import_binds_its_names_in_order(folder):
    page_of(folder).write_text(GRAND + "\n")
    out = run_import(folder, after="\n".join([
        "m = Add_strategy_Velloran",
        "print([k for k in vars(m) if not k.startswith('__')])",
        "print(repr(m.code1)); print(m.base_path); print(m.file_path_html)",
    ]))
    assert out.splitlines() == [
        "['os', 'sys', 'add_code_after_line', 'code1', 'base_path', 'file_path_html']",
        repr("\n" + OPTION + "\n"),
        str(folder),
        str(page_of(folder)),
    ]


@pytest.mark.parametrize("before, after", [
    # Inserted after the target line, the rest of the page as it was.
    (f"<select>\n{GRAND}\n</select>\n", ["<select>", GRAND, OPTION, "</select>", ""]),
    # Target on the last line without a line break: one is added before and after.
    (f"<select>\n{GRAND}", ["<select>", GRAND, OPTION, ""]),
    # Only the first of two target lines gets the option.
    (f"{GRAND}\n{GRAND}\n", [GRAND, OPTION, GRAND, ""]),
    # CR LF and CR pages are read line by line; every break is written the platform's way.
    (f"<select>\r\n{GRAND}\r\n</select>\r\n", ["<select>", GRAND, OPTION, "</select>", ""]),
    (f"<select>\r{GRAND}\r</select>", ["<select>", GRAND, OPTION, "</select>"]),
    # The target may sit anywhere in a line.
    (f"<p>{TARGET}</p>\n", [f"<p>{TARGET}</p>", OPTION, ""]),
])
def test_import_inserts_the_option_after_the_first_target(folder, before, after):
    page_of(folder).write_bytes(before.encode())
    assert run_import(folder) == ""
    assert page_of(folder).read_bytes() == NL.join(after).encode()
    assert only_module_and_page(folder)


@pytest.mark.parametrize("before", [
    # Without the blank after </option> the line is not the target.
    f"<select>\r\n{GRAND.rstrip()}\r\n</select>",
    "",
])
def test_page_without_the_target_is_left_unchanged(folder, before):
    page_of(folder).write_bytes(before.encode())
    assert run_import(folder) == f"Target line '{TARGET}' not found in file. Code not added.\n"
    assert page_of(folder).read_bytes() == before.encode()


def test_second_import_in_a_new_process_adds_no_copy(folder):
    page_of(folder).write_text(f"<select>\n{GRAND}\n</select>\n")
    assert run_import(folder) == ""
    registered = page_of(folder).read_bytes()
    assert run_import(folder) == "Code already present in file. Code not added.\n"
    assert page_of(folder).read_bytes() == registered
    assert registered.count(b'value="Velloran"') == 1


def test_registration_is_recognised_with_other_indentation(folder):
    # Compared without surrounding white space, wherever the line is.
    before = f'<option value="Velloran">Velloran</option>\t\r\n{GRAND}\r\n'.encode()
    page_of(folder).write_bytes(before)
    assert run_import(folder) == "Code already present in file. Code not added.\n"
    assert page_of(folder).read_bytes() == before


def test_missing_page_is_reported_and_not_created(folder):
    expected = error_text(page_of(folder))
    assert run_import(folder) == expected
    assert not page_of(folder).exists()
    assert os.listdir(folder) == [os.path.basename(MODULE_FILE)]


def test_undecodable_page_is_reported_and_left_unchanged(folder):
    # 0x81 is undefined in cp1252 and invalid as a first byte in UTF-8.
    before = f"{GRAND}\n".encode() + b"\x81\xff\n"
    page_of(folder).write_bytes(before)
    expected = error_text(page_of(folder))
    assert expected.startswith("An error occurred: ") and "decode" in expected
    assert run_import(folder) == expected
    assert page_of(folder).read_bytes() == before
    assert only_module_and_page(folder)


# Each prelude makes one step of the rewrite fail in the new interpreter.
FAILING_OPEN = """
import builtins, errno
real_open = builtins.open
class Failing:
    def __init__(self, file): self.file = file
    def write(self, text):
        self.file.write(text[:5]); self.file.flush()
        raise OSError(errno.ENOSPC, "No space left on device")
    def writelines(self, lines):
        for line in lines: self.write(line)
    def __getattr__(self, name): return getattr(self.file, name)
def patched_open(file, mode="r", *args, **kwargs):
    opened = real_open(file, mode, *args, **kwargs)
    return opened if mode == "r" else Failing(opened)
builtins.open = patched_open
"""
FAILING_CREATE = """
import builtins
real_open = builtins.open
def patched_open(file, mode="r", *args, **kwargs):
    if mode != "r": raise PermissionError(13, "Permission denied", file)
    return real_open(file, mode, *args, **kwargs)
builtins.open = patched_open
"""
# A folder that refuses new files: creating one (mode "x") is denied, as it is for
# everyone but root in a read-only folder, while the page itself stays writable.
REFUSING_NEW_FILES = """
import builtins
real_open = builtins.open
def patched_open(file, mode="r", *args, **kwargs):
    if "x" in mode: raise PermissionError(13, "Permission denied", file)
    return real_open(file, mode, *args, **kwargs)
builtins.open = patched_open
"""
# ... and the rewrite of the page itself runs out of space half-way.
REFUSING_NEW_FILES_THEN_FULL = REFUSING_NEW_FILES + """
import errno
class Full:
    def __init__(self, file): self.file = file
    def writelines(self, lines):
        self.file.write("".join(lines)[:5]); self.file.flush()
        raise OSError(errno.ENOSPC, "No space left on device")
    def __getattr__(self, name): return getattr(self.file, name)
refusing_open = builtins.open
def full_open(file, mode="r", *args, **kwargs):
    opened = refusing_open(file, mode, *args, **kwargs)
    return Full(opened) if mode == "w" else opened
builtins.open = full_open
"""
FAILING_REPLACE = """
import os
def patched_replace(src, dst): raise OSError(16, "Device or resource busy")
os.replace = patched_replace
"""


@pytest.mark.parametrize("prelude, message", [
    (FAILING_OPEN, "[Errno 28] No space left on device"),
    (FAILING_REPLACE, "[Errno 16] Device or resource busy"),
])
def test_failed_write_leaves_the_page_and_no_temporary_file(folder, prelude, message):
    before = f"<select>\n{GRAND}\n</select>\n".encode()
    page_of(folder).write_bytes(before)
    assert run_import(folder, prelude) == f"An error occurred: {message}\n"
    assert page_of(folder).read_bytes() == before
    assert only_module_and_page(folder)


def test_page_that_cannot_be_written_either_is_reported(folder):
    before = f"{GRAND}\n".encode()
    page_of(folder).write_bytes(before)
    out = run_import(folder, FAILING_CREATE)
    prefix = "An error occurred: [Errno 13] Permission denied: "
    assert out.startswith(prefix) and out.endswith("\n")
    # The message quotes the path as repr does: backslashes doubled on Windows.
    temporary = ast.literal_eval(out[len(prefix):-1])
    assert os.path.dirname(temporary) == str(folder)
    assert page_of(folder).read_bytes() == before
    assert only_module_and_page(folder)


def test_folder_refusing_new_files_gets_the_page_rewritten_in_place(folder):
    page_of(folder).write_text(f"<select>\n{GRAND}\n</select>\n")
    inode = page_of(folder).stat().st_ino
    assert run_import(folder, REFUSING_NEW_FILES) == ""
    assert page_of(folder).read_bytes() == NL.join(["<select>", GRAND, OPTION, "</select>",
                                                    ""]).encode()
    assert page_of(folder).stat().st_ino == inode
    assert only_module_and_page(folder)


def test_failed_rewrite_in_place_puts_the_page_back(folder):
    before = f"<select>\r\n{GRAND}\r\n</select>".encode()
    page_of(folder).write_bytes(before)
    out = run_import(folder, REFUSING_NEW_FILES_THEN_FULL)
    assert out == "An error occurred: [Errno 28] No space left on device\n"
    assert page_of(folder).read_bytes() == before
    assert only_module_and_page(folder)


def test_bundle_folder_takes_the_place_of_the_module_folder(folder, tmp_path_factory):
    bundle = tmp_path_factory.mktemp("bundle")
    page_of(bundle).write_text(f"{GRAND}\n")
    page_of(folder).write_text(f"{GRAND}\n")
    out = run_import(folder, f"sys._MEIPASS = {str(bundle)!r}",
                     "print(Add_strategy_Velloran.base_path)")
    assert out == f"{bundle}\n"
    assert page_of(bundle).read_bytes() == NL.join([GRAND, OPTION, ""]).encode()
    assert page_of(folder).read_text() == f"{GRAND}\n"


@pytest.mark.skipif(os.name != "posix", reason="permission bits and links as POSIX has them")
def test_rewrite_keeps_permission_bits_and_links(folder, tmp_path_factory):
    real = tmp_path_factory.mktemp("real") / "index.html"
    real.write_text(f"{GRAND}\n")
    real.chmod(0o640)
    page_of(folder).symlink_to(real)
    assert run_import(folder) == ""
    assert page_of(folder).is_symlink()
    assert real.read_text() == f"{GRAND}\n{OPTION}\n"
    assert stat.S_IMODE(real.stat().st_mode) == 0o640
    assert sorted(os.listdir(real.parent)) == ["index.html"]


def test_function_reports_ordinary_errors_and_passes_interrupts(folder):
    page_of(folder).write_text("<select>\n")
    out = run_import(folder, after="""
m = Add_strategy_Velloran
class Path:
    def __init__(self, error): self.error = error
    def __fspath__(self): raise self.error
m.add_code_after_line(Path(ValueError("no such page")), m.code1, "x")
for error in (KeyboardInterrupt, SystemExit):
    try:
        m.add_code_after_line(Path(error("stop")), m.code1, "x")
    except error:
        print("passed through:", error.__name__)
m.add_code_after_line(target_line="<select>", code_to_add="\\nnew\\n", file_path=m.file_path_html)
try:
    m.add_code_after_line(m.file_path_html, m.code1)
except TypeError:
    print("missing argument refused")
""")
    assert out.splitlines() == [
        f"Target line '{TARGET}' not found in file. Code not added.",
        "An error occurred: no such page",
        "passed through: KeyboardInterrupt",
        "passed through: SystemExit",
        "missing argument refused",
    ]
    assert page_of(folder).read_bytes() == NL.join(["<select>", "new", ""]).encode()


@pytest.mark.parametrize("error", ["KeyboardInterrupt", "SystemExit"])
def test_an_interrupt_during_the_import_reaches_the_importer_as_itself(folder, error):
    page_of(folder).write_text(GRAND + "\n")
    code = "\n".join([
        "import builtins, sys",
        f"sys.path.insert(0, {str(folder)!r})",
        f"def interrupted(*args, **kwargs): raise {error}('stop')",
        "builtins.open = interrupted",
        "try:",
        "    import Add_strategy_Velloran",
        f"except {error}:",
        "    print('passed through')",
    ])
    proc = subprocess.run([sys.executable, "-c", code], cwd=folder, capture_output=True,
                          text=True)
    assert proc.stdout == "passed through\n", proc.stderr
    assert page_of(folder).read_text() == GRAND + "\n"


@pytest.mark.skipif(os.name != "posix", reason="FIFOs and device files as POSIX has them")
@pytest.mark.parametrize("make", [
    os.mkfifo,  # opening it for reading would wait for a writer for ever
    lambda page: os.symlink(os.devnull, page),  # a character device behind a link
    os.mkdir,
], ids=["fifo", "device", "folder"])
def test_page_that_is_no_regular_file_is_refused_and_left_alone(folder, make):
    page = page_of(folder)
    make(page)
    kind = stat.S_IFMT(page.stat().st_mode)
    assert run_import(folder) == f"An error occurred: not a regular file: {str(page)!r}\n"
    assert stat.S_IFMT(page.stat().st_mode) == kind
    assert only_module_and_page(folder)


@pytest.mark.skipif(os.name != "posix", reason="hard links as POSIX has them")
def test_hard_linked_page_is_replaced_and_its_other_names_keep_the_old_text(
        folder, tmp_path_factory):
    other = tmp_path_factory.mktemp("other") / "index.html"
    other.write_text(f"{GRAND}\n")
    os.link(other, page_of(folder))
    assert run_import(folder) == ""
    assert page_of(folder).read_text() == f"{GRAND}\n{OPTION}\n"
    assert other.read_text() == f"{GRAND}\n" and other.stat().st_nlink == 1

    # Where only a rewrite in place is possible it would change the other names too:
    # the page is left as it is and the refusal reported.
    page_of(folder).unlink()
    os.link(other, page_of(folder))
    out = run_import(folder, REFUSING_NEW_FILES)
    assert out.startswith("An error occurred: [Errno 13] Permission denied: ")
    assert page_of(folder).read_text() == other.read_text() == f"{GRAND}\n"
    assert only_module_and_page(folder)


def test_reimport_survives_a_destructor_that_calls_into_the_module(folder):
    # The first module's namespace goes when the second import binds its own; a
    # destructor run by that release calls the installer, which must then look its
    # names up in the new namespace, never in the one being freed.
    out = run_import(folder, after="""
m = Add_strategy_Velloran
add = m.add_code_after_line
class Opener:
    def __call__(self, *args, **kwargs): raise OSError("the first module's open")
class CallsBack:
    def __del__(self): add("no-such-page", "x", "y")
m.open = Opener()  # freed before the destructor runs
m.calls_back = CallsBack()
del m, Add_strategy_Velloran, sys.modules["Add_strategy_Velloran"]
import Add_strategy_Velloran
print("imported again")
""")
    missing = error_text(page_of(folder))
    assert out.splitlines(keepends=True) == [
        missing, error_text("no-such-page"), missing, "imported again\n"]
