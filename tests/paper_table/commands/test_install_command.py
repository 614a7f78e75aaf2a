"""velloran install --host FOLDER: the built modules beside the host's page, and the
installer run there."""

import importlib.util
import os
import pathlib

import pytest

from command_line import run

TARGET = '<option value="Grand Meridian">Grand Meridian</option> '
OPTION = '<option value="Velloran">Velloran</option>'
MODULES = [os.path.basename(importlib.util.find_spec(name).origin)
           for name in ("Velloran", "Add_strategy_Velloran")]


@pytest.fixture
def host(tmp_path):
    (tmp_path / "index.html").write_text(f"<select>\n    {TARGET}\n</select>\n")
    return tmp_path


def test_install_copies_the_modules_and_registers_the_strategy_once(host):
    status, out, err = run(["install", "--host", str(host)])
    assert status == 0, err
    assert out.count("\n") == 1 and "copied" in out and "added the Velloran option" in out
    for name in MODULES:
        built = pathlib.Path(importlib.util.find_spec(name.split(".")[0]).origin)
        assert (host / name).read_bytes() == built.read_bytes()
    page = (host / "index.html").read_text()
    assert page.count(OPTION) == 1 and page.index(TARGET) < page.index(OPTION)
    # Again: the modules are the same and the page keeps one option line.
    status, out, err = run(["install", "--host", str(host)])
    assert status == 0, err
    assert "unchanged" in out and "already lists Velloran" in out
    assert (host / "index.html").read_text().count(OPTION) == 1
    assert sorted(p.name for p in host.iterdir()) == sorted(["index.html", *MODULES])


def refused(argv):
    status, out, err = run(argv)
    assert (status, out) == (2, "") and err.count("\n") == 1, err
    return err


def test_install_refuses_a_folder_without_a_page_and_leaves_a_player_s_file(host, tmp_path):
    (host / "index.html").rename(host / "other.html")
    assert "holds no index.html" in refused(["install", "--host", str(host)])
    (host / "other.html").rename(host / "index.html")
    (host / MODULES[1]).write_text("my notes")
    err = refused(["install", "--host", str(host)])
    assert "exists and is not a built module; it is left alone" in err
    assert (host / MODULES[1]).read_text() == "my notes"
    assert sorted(p.name for p in host.iterdir()) == sorted(["index.html", MODULES[1]])
    assert OPTION not in (host / "index.html").read_text()


def test_install_says_when_the_installer_found_no_place_for_the_option(host):
    (host / "index.html").write_text("<select></select>\n")
    err = refused(["install", "--host", str(host)])
    assert "the installer changed nothing in index.html: Target line" in err
