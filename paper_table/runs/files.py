"""How the paper table writes files: never through a name it did not create itself,
whole or not at all, one folder per run, and removing only what it can prove it wrote.

- `Staging(folder)`: files written under temporary names created exclusively in the
  folder (`tempfile.mkstemp`: a planted name or symlink is never followed), renamed
  into place together by `commit` (a Ctrl-C during the renames waits until they are
  done) or removed by `discard`.
- `new_folder(parent, stem)`: a folder that did not exist before, so no two runs share one.
- `FolderLock(folder)`: refuses a second holder of a folder while the first holds it.
- `write_manifest` / `proven_files`: the record of what the paper table wrote in a
  folder, with each file's size and SHA-256, so that it can later remove exactly that.
"""

import contextlib
import hashlib
import json
import os
import signal
import tempfile
import threading

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The mark in the head of every page the paper table writes, and the opening of such
# a page up to it, byte for byte (pages.document writes it): a page may be replaced
# only when it begins so, not when the mark is merely quoted somewhere in it.
PAGE_MARK = b'<meta name="generator" content="Velloran paper table">'
PAGE_START = b'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">' + PAGE_MARK
MANIFEST = "manifest.json"
MANIFEST_KIND = "velloran paper table: files written"
LOCK_NAME = ".velloran.lock"
MOST_FOLDERS_OF_A_NAME = 1000


class FolderInUse(RuntimeError):
    """Another run holds the folder."""


def _head(path, size):
    """The first `size` bytes of a regular file (not a link), or None."""
    if not os.path.isfile(path) or os.path.islink(path):
        return None
    try:
        with open(path, "rb") as file:
            return file.read(size)
    except OSError:
        return None


def _starts_with(path, sample, size):
    """True for a regular file (not a link) whose first `size` bytes hold `sample`."""
    head = _head(path, size)
    return head is not None and sample in head


def _begins_with(path, opening):
    """True for a regular file (not a link) that begins with the bytes `opening`."""
    return _head(path, len(opening)) == opening


def is_png(path):
    """True for a regular file that is a PNG image (a chart that may be replaced)."""
    return _begins_with(path, PNG_SIGNATURE)


SVG_MARK, PDF_SIGNATURE = b"<svg", b"%PDF-"
# The format of a chart file, by its suffix: what matplotlib writes and how a file of
# that format is told from another file (one that may be replaced).
CHART_FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}


def is_chart(path, form):
    """True for a regular file that is a chart of the format `form` ("png", "svg",
    "pdf"): one the paper table may replace."""
    if form == "png":
        return is_png(path)
    if form == "pdf":
        return _starts_with(path, PDF_SIGNATURE, len(PDF_SIGNATURE))
    return _starts_with(path, SVG_MARK, 1024)


def chart_format(path):
    """The format ("png", "svg", "pdf") a chart file's suffix names, or None."""
    return CHART_FORMATS.get(os.path.splitext(path)[1].lower())


def is_page(path):
    """True for a regular file that is a page the paper table wrote (it may be replaced):
    it begins with the paper table's own opening, the mark a `meta` element of its head."""
    return _begins_with(path, PAGE_START)


@contextlib.contextmanager
def deferred_interrupt():
    """Ctrl-C pressed inside the block is raised when it ends, so that a group of
    renames is never cut in two. Outside the main thread signals cannot be caught:
    the block runs as it is."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    pressed = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: pressed.append(signum))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
    if pressed:
        raise KeyboardInterrupt


def _plain_name(name):
    if not name or name in (".", "..") or os.sep in name or (os.altsep and os.altsep in name):
        raise ValueError(f"not a plain file name: {name!r}")
    return name


def _new_file_mode():
    """The mode a newly created file gets under the process's umask (0o666 less it)."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


class Staging:
    """Files that become `folder`/<name> together. `open(name)` gives a new file under
    a temporary name; `commit()` renames them all into place, `discard()` removes
    them. As a context manager it commits when the block ends normally and discards
    otherwise (an error, Ctrl-C, a full disk), so the files are whole or absent."""

    def __init__(self, folder):
        self.folder = folder
        self._staged = []            # (temporary path, final name)

    def open(self, name, mode="w", **options):
        """A new file that will become `name`, open for writing (`mode` "w" or "wb")."""
        fd, temporary = tempfile.mkstemp(dir=self.folder, prefix=f".{_plain_name(name)}.",
                                         suffix=".part")
        self._staged.append((temporary, name))
        # mkstemp makes the file private; the summary files are the player's own
        # documents, so they get the modes any new file of theirs gets.
        if hasattr(os, "fchmod"):  # POSIX; on Windows the file's ACL follows its folder
            with contextlib.suppress(OSError):
                os.fchmod(fd, _new_file_mode())
        return os.fdopen(fd, mode, **options)

    def names(self):
        return [name for _, name in self._staged]

    def commit(self):
        """Renames every staged file into place; the final paths."""
        paths = []
        try:
            with deferred_interrupt():
                for temporary, name in self._staged:
                    path = os.path.join(self.folder, name)
                    os.replace(temporary, path)
                    paths.append(path)
        finally:
            self.discard()
        return paths

    def discard(self):
        for temporary, _ in self._staged:
            with contextlib.suppress(FileNotFoundError):
                os.remove(temporary)
        self._staged.clear()

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        if kind is None:
            self.commit()
        else:
            self.discard()


def write_whole(path, write, mode="w", **options):
    """Writes one file at `path` through `write(file)`, whole or not at all; the path."""
    folder, name = os.path.split(os.path.abspath(path))
    with Staging(folder) as staging, staging.open(name, mode, **options) as file:
        write(file)
    return path


def new_folder(parent, stem):
    """Creates `parent`/`stem` (or `stem`-2, `stem`-3, ... when taken) and returns its
    path. mkdir fails on an existing name, so the folder is new and no other run
    has it, even when two runs start in the same second."""
    os.makedirs(parent, exist_ok=True)
    for number in range(1, MOST_FOLDERS_OF_A_NAME + 1):
        path = os.path.join(parent, stem if number == 1 else f"{stem}-{number}")
        try:
            os.mkdir(path)
            return path
        except FileExistsError:
            continue
    raise FileExistsError(f"{MOST_FOLDERS_OF_A_NAME} folders named {stem!r} already exist "
                          f"in {parent!r}")


class FolderLock:
    """Holds `folder` for one run: while held, a second `FolderLock` on it (in this or
    any other process) raises `FolderInUse`. POSIX: an advisory lock (flock) on a lock
    file, which the system lets go when the process ends, however it ends. Elsewhere:
    the lock file itself, created exclusively and removed on release."""

    def __init__(self, folder):
        self.path = os.path.join(folder, LOCK_NAME)
        self._fd = None

    def __enter__(self):
        try:
            import fcntl
        except ImportError:          # Windows
            self._fd = self._exclusive()
        else:
            self._fd = self._flocked(fcntl)
        os.write(self._fd, f"{os.getpid()}\n".encode())
        return self

    def _in_use(self, why=""):
        return FolderInUse(f"the folder {os.path.dirname(self.path)!r} is in use by another "
                           f"run{why}")

    def _flocked(self, fcntl):
        for _ in range(10):
            fd = os.open(self.path, os.O_RDWR | os.O_CREAT | getattr(os, "O_NOFOLLOW", 0),
                         0o600)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                os.close(fd)
                raise self._in_use() from None
            # The holder before may have removed the file as it let go: keep the lock
            # only on the file that is at the path now.
            with contextlib.suppress(FileNotFoundError):
                if os.stat(self.path).st_ino == os.fstat(fd).st_ino:
                    return fd
            os.close(fd)
        raise self._in_use(": its lock keeps changing hands")

    def _exclusive(self):
        try:
            return os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
        except FileExistsError:
            raise self._in_use(f" (or by one that stopped without removing {self.path!r})") \
                from None

    def __exit__(self, *_):
        with contextlib.suppress(OSError):
            os.remove(self.path)
        os.close(self._fd)
        self._fd = None


# -- what the paper table wrote -----------------------------------------------------
def digest(path):
    """(size, SHA-256 hex) of the regular file at `path`."""
    sha = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            sha.update(block)
    return os.path.getsize(path), sha.hexdigest()


def _described(path):
    size, sha = digest(path)
    return {"size": size, "sha256": sha}


def _matches(path, described):
    if os.path.islink(path) or not os.path.isfile(path) or not isinstance(described, dict):
        return False
    try:
        return digest(path) == (described.get("size"), described.get("sha256"))
    except OSError:
        return False


def write_manifest(folder, names, elsewhere=None):
    """Records in `folder`/manifest.json the files `names` (plain names in `folder`)
    that the paper table wrote there, each with its size and SHA-256; `elsewhere`
    maps a key to the path of one more file it wrote outside the folder (an e-mail
    in the outbox), recorded under that key with the file's name."""
    files = {name: _described(os.path.join(folder, name)) for name in names
             if os.path.isfile(os.path.join(folder, name))
             and not os.path.islink(os.path.join(folder, name))}
    others = {key: {"name": os.path.basename(path), **_described(path)}
              for key, path in (elsewhere or {}).items() if path and os.path.isfile(path)}
    record = {"kind": MANIFEST_KIND, "files": files, "elsewhere": others}
    write_whole(os.path.join(folder, MANIFEST),
                lambda file: json.dump(record, file, indent=1), encoding="utf-8")


def proven_files(folder):
    """(the files of `folder` that the paper table can prove it wrote, the manifest
    included; the manifest's `elsewhere` entries), or None when anything else is in
    the folder: a file the manifest does not name, a file changed since, a symlink,
    a folder, or no manifest at all. An empty folder holds nothing to prove."""
    try:
        entries = set(os.listdir(folder))
        if not entries:
            return [], {}
        manifest = os.path.join(folder, MANIFEST)
        if os.path.islink(manifest):
            return None
        with open(manifest, encoding="utf-8") as file:
            record = json.load(file)
        files, elsewhere = record["files"], record.get("elsewhere", {})
    except (OSError, ValueError, TypeError, KeyError):
        return None
    if record.get("kind") != MANIFEST_KIND or not isinstance(files, dict) \
            or not isinstance(elsewhere, dict) or entries - {MANIFEST} != set(files):
        return None
    if not all(_matches(os.path.join(folder, name), files[name]) for name in files):
        return None
    return sorted(files) + [MANIFEST], elsewhere


def proves(described, path):
    """True when `path` is the file an `elsewhere` entry of a manifest describes."""
    return _matches(path, described) and described.get("name") == os.path.basename(path)
