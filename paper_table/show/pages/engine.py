"""The exact engine compiled to WebAssembly, for the explorer to compute in the page.

CMakeLists.txt builds it under emscripten (`build_engine` in scripts/env.sh, and the
wheel's build when emscripten is there) as one JavaScript file with the WebAssembly
inside. A wheel carries it as package data beside this module; a source checkout finds
it in build/wasm/.
Without either, the explorer is written with its grid only."""

import importlib.resources
import pathlib

ENGINE_FILE = "velloran_engine.js"
# A source checkout's build folder: <checkout>/build/wasm/, beside paper_table/.
BUILD_FOLDER = pathlib.Path(__file__).resolve().parents[3] / "build" / "wasm"


def engine_script():
    """The engine's JavaScript (which defines `loadVelloranEngine`), or None when it
    has not been built."""
    packaged = importlib.resources.files(__package__).joinpath(ENGINE_FILE)
    for place in (packaged, BUILD_FOLDER / ENGINE_FILE):
        try:
            return place.read_text("utf-8")
        except (FileNotFoundError, NotADirectoryError):
            continue
    return None
