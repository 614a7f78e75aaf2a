"""The README and the reference in docs/: every relative link leads somewhere, and every
command of `velloran` is documented."""

import glob
import os
import pathlib
import re

import pytest

from checkout import ROOT
from paper_table import cli

PAGES = [os.path.join(ROOT, "README.md"), *sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))]
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def prose(path):
    """The page without its fenced code blocks and inline code, where a `#` or a
    bracket is code, not a heading or a link."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    text = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    return re.sub(r"`[^`\n]*`", lambda code: code.group().replace("[", "").replace("#", ""),
                  text)


def anchors(path):
    """The anchors of a page's headings, as the repository's web view makes them."""
    headings = re.findall(r"^#{1,6}\s+(.*?)\s*#*$", prose_keeping_code(path), flags=re.M)
    return {re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-") for heading in headings}


def prose_keeping_code(path):
    with open(path, encoding="utf-8") as file:
        return re.sub(r"^```.*?^```", "", file.read(), flags=re.M | re.S)


def links(path):
    """(target, anchor) of every relative link of a page."""
    for target in LINK.findall(prose(path)):
        if re.match(r"[a-z][a-z0-9+.-]*:", target):       # https:, mailto:, ...
            continue
        name, _, anchor = target.partition("#")
        yield name, anchor


def broken_links(page):
    """The relative links of a page that lead to no file, or to no heading of it."""
    broken = []
    for name, anchor in links(page):
        target = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
        if not os.path.exists(target):
            broken.append(f"{name}: no such file")
        elif anchor and target.endswith(".md") and anchor not in anchors(target):
            broken.append(f"{name}#{anchor}: no such heading")
    return broken


@pytest.mark.parametrize("page", PAGES, ids=lambda path: os.path.relpath(path, ROOT))
def test_every_relative_link_leads_to_a_file_and_heading(page):
    assert broken_links(page) == []


def test_the_link_check_finds_broken_links(tmp_path):
    (tmp_path / "there.md").write_text("# A `code` heading: here\n", encoding="utf-8")
    page = tmp_path / "page.md"
    page.write_text("[ok](there.md#a-code-heading-here) ![img](missing.png) "
                    "[gone](there.md#elsewhere) `[not a link](nowhere)`\n"
                    "```sh\n# not a heading\n[nor](this)\n```\n[web](https://example.com)\n",
                    encoding="utf-8")
    assert broken_links(str(page)) == ["missing.png: no such file",
                                       "there.md#elsewhere: no such heading"]


def subcommands():
    """Every command the parser offers, as `velloran --help` lists them."""
    parser = cli.parser()
    action, = (action for action in parser._actions if action.choices and action.dest == "command")
    return sorted(action.choices)


def test_every_command_of_velloran_is_documented_in_docs():
    docs = "\n".join(pathlib.Path(path).read_text(encoding="utf-8") for path in PAGES[1:])
    commands = subcommands()
    assert {"play", "replay", "odds", "advise", "bankroll", "explore"} <= set(commands)
    missing = [name for name in commands if not re.search(rf"\bvelloran {name}\b", docs)]
    assert not missing, f"no `velloran <command>` in docs/ for {missing}"
