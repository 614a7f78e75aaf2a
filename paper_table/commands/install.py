"""velloran install --host FOLDER: puts the built modules into a host's folder and
registers the strategy in its page.

The installed `Velloran` and `Add_strategy_Velloran` extension files (found through
importlib, as this interpreter would import them) are copied beside the host's
`index.html`; then the installer is imported in a child interpreter whose working
folder is the host's and whose module path starts there, so that it edits that
page, exactly as the host's own import would. A player's files come first: a file
in the folder under a module's name that is not a built module is left alone and
the command says so, and the installer is not run again on a page that already
lists the strategy (it would find its line there and add nothing).
"""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

from paper_table.commands.json_output import print_json
from paper_table.commands.option_groups import add_json_option
from paper_table.errors import CommandError
from paper_table.show.documents import answer_document

MODULES = ("Velloran", "Add_strategy_Velloran")
PAGE = "index.html"
OPTION = '<option value="Velloran">'
# The first bytes of a built extension module: ELF (Linux), PE (Windows), Mach-O (macOS).
MODULE_MAGIC = (b"\x7fELF", b"MZ", b"\xcf\xfa\xed\xfe", b"\xca\xfe\xba\xbe")
INSTALLER_SECONDS = 60      # the installer reads and writes one page


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "install", help="copy the built Velloran modules into a host's folder and register "
                        "the strategy in its index.html")
    parser.add_argument("--host", required=True, metavar="FOLDER",
                        help="the host's folder, the one that holds its index.html "
                             "(required, no default)")
    add_json_option(parser, "what was installed")
    return parser


def module_file(name):
    """The extension file this interpreter imports as `name`."""
    found = importlib.util.find_spec(name)
    origin = found.origin if found is not None else None
    if origin is None or not origin.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES)):
        raise CommandError(f"no built {name} module is installed in {sys.executable}: "
                           "install the package (pip install .) first")
    return origin


def _is_module(path):
    """True for a regular file that is a built extension module (it may be replaced)."""
    if os.path.islink(path) or not os.path.isfile(path):
        return False
    with open(path, "rb") as file:
        return file.read(4).startswith(MODULE_MAGIC)


def _same(a, b):
    with open(a, "rb") as one, open(b, "rb") as other:
        while True:
            x, y = one.read(1 << 20), other.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def _copy(source, folder):
    """Copies `source` into `folder` under its own name, whole or not at all; what
    happened: "copied", "replaced" or "unchanged"."""
    target = os.path.join(folder, os.path.basename(source))
    existed = os.path.lexists(target)
    if existed and not _is_module(target):
        raise CommandError(f"{target!r} exists and is not a built module; it is left alone: "
                           "move it away, then install again")
    if existed and _same(source, target):
        return "unchanged"
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".velloran-", suffix=".part")
    try:
        with os.fdopen(handle, "wb") as file, open(source, "rb") as module:
            shutil.copyfileobj(module, file)
        shutil.copymode(source, temporary)
        os.replace(temporary, target)
    except BaseException:
        if os.path.lexists(temporary):
            os.remove(temporary)
        raise
    return "replaced" if existed else "copied"


def _options(page):
    with open(page, "rb") as file:
        return file.read().count(OPTION.encode())


def run_installer(folder):
    """Imports the installer copied into `folder` in a child interpreter run there;
    what it printed, on one line."""
    code = ("import sys; sys.path.insert(0, sys.argv[1]); import Add_strategy_Velloran; "
            "assert Add_strategy_Velloran.__file__.startswith(sys.argv[1])")
    # -I: neither the caller's PYTHONPATH nor user site folders choose the module.
    child = subprocess.run([sys.executable, "-I", "-c", code, os.path.abspath(folder)],
                           cwd=folder, capture_output=True, text=True,
                           timeout=INSTALLER_SECONDS)
    if child.returncode != 0:
        last = (child.stderr.strip().splitlines() or ["no message"])[-1]
        raise CommandError(f"the installer failed in {folder!r}: {last}")
    return " ".join(child.stdout.split())


def run(args, velloran, out, err):
    folder = args.host
    page = os.path.join(folder, PAGE)
    if not os.path.isdir(folder):
        raise CommandError(f"--host {folder!r} is not a folder")
    if not os.path.isfile(page):
        raise CommandError(f"--host {folder!r} holds no {PAGE}: give the host's folder, the "
                           f"one with its {PAGE}")
    sources = [module_file(name) for name in MODULES]
    for source in sources:        # refuse a player's file before anything is copied
        target = os.path.join(folder, os.path.basename(source))
        if os.path.lexists(target) and not _is_module(target):
            raise CommandError(f"{target!r} exists and is not a built module; it is left "
                               "alone: move it away, then install again")
    modules = {os.path.basename(source): _copy(source, folder) for source in sources}
    copied = (f"{os.path.abspath(folder)}: "
              f"{', '.join(f'{name} {how}' for name, how in modules.items())}")
    added = not _options(page)
    if added:
        said = run_installer(folder)
        if not _options(page):
            raise CommandError(f"copied into {copied}; but the installer changed nothing in "
                               f"{PAGE}: {said or 'it printed nothing'}")
        answer = f"installed into {copied}; the installer added the Velloran option to {PAGE}"
    else:
        answer = (f"installed into {copied}; {PAGE} already lists Velloran, so the installer "
                  "was not run again (it would find its line there and add nothing)")
    if args.json:
        print_json(answer_document({"host": os.path.abspath(folder)}, answer,
                                   modules=modules, page=os.path.abspath(page),
                                   option_added=added), out)
    else:
        print(answer, file=out)
    return 0
