"""The paper table's parts import one way only: commands, then show, then analysis, then
the table, then run folders and files. A module that reached up would tie a lower part to
the command line or the pages."""

import ast

from checkout import ROOT_PATH

PACKAGE = ROOT_PATH / "paper_table"
# Lower numbers sit lower; a module may import its own part and the parts below it.
LAYERS = {"errors": 0, "runs": 1, "table": 2, "analysis": 3, "show": 4, "commands": 5,
          "cli": 5, "__main__": 6, "__init__": 6}


def part_of(relative):
    return relative.parts[0].removesuffix(".py")


def imported_parts(path):
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
            names = node.module.split(".")
            if names[0] == "paper_table":
                yield names[1] if len(names) > 1 else "__init__", node.lineno
        elif isinstance(node, ast.ImportFrom) and node.level:
            raise AssertionError(f"{path}:{node.lineno}: relative import; name the part")


def test_imports_point_down():
    upward = []
    for path in sorted(PACKAGE.rglob("*.py")):
        own = LAYERS[part_of(path.relative_to(PACKAGE))]
        upward += [f"{path.relative_to(PACKAGE)}:{line} imports {part}"
                   for part, line in imported_parts(path) if LAYERS[part] > own]
    assert not upward
