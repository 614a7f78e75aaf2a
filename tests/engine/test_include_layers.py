"""The C++ sources include one way only: the plain engine (`strategy/engine/`) includes
nothing of its two faces, the Python module (`strategy/python/`) and the page's engine
(`strategy/web/`), and neither face includes the other. Every quoted include names a file
by its path below `strategy/`, so that a reader sees which side it comes from."""

import re

from checkout import ROOT_PATH

STRATEGY = ROOT_PATH / "strategy"
# What each part may include besides the standard library and nanobind.
MAY_INCLUDE = {"engine": {"engine"}, "python": {"python", "engine"}, "web": {"web", "engine"}}
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources():
    return sorted(p for p in STRATEGY.rglob("*") if p.suffix in {".cpp", ".hpp"})


def test_every_source_sits_in_a_part():
    assert {p.relative_to(STRATEGY).parts[0] for p in sources()} == set(MAY_INCLUDE)


def test_includes_point_from_the_faces_to_the_engine():
    wrong = []
    for path in sources():
        own = path.relative_to(STRATEGY).parts[0]
        text = path.read_text(encoding="utf-8")
        for match in QUOTED_INCLUDE.finditer(text):
            included = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(STRATEGY)}:{line} includes {included}"
            if not (STRATEGY / included).is_file():
                wrong.append(f"{where}, which is not a path below strategy/")
            elif included.split("/")[0] not in MAY_INCLUDE[own]:
                wrong.append(f"{where}, against the direction engine <- faces")
    assert not wrong
