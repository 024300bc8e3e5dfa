#!/usr/bin/env python3
"""The layer table: which library holds which folders, and what each may use.

    layers.py --check [--links FILE] [--archive LAYER=LIB.a]... [--module MODULE.so=PROGRAM]...
    layers.py --write

--check holds the tree to the table: every include (a file may include the headers of its
own layer, of a layer it may use, and the standard and system headers), the table in
docs/ARCHITECTURE.md, and with a build, the libraries CMake links each layer with, the
symbols each built library takes from the others (a call with no include still shows) and
the modules' own copies of data the program has (a module must share the program's state,
not keep its own). --write rewrites the table in docs/ARCHITECTURE.md. The test command
runs --check with the build (the CTest test "layers").

A file belongs to the layer with the longest path prefix it starts with (a file before its
folder).
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DOC = os.path.join("docs", "ARCHITECTURE.md")
BEGIN = "<!-- layers: written by tools/layers.py --write -->"
END = "<!-- /layers -->"


class Layer:
    def __init__(self, name, paths, uses, outside=(), library=None, note=""):
        self.name = name
        self.paths = paths  # path prefixes, relative to the source folder
        self.uses = uses  # other layers; "*" for every one
        self.outside = set(outside)  # outside libraries (OUTSIDE)
        self.library = library  # the CMake library, when it is one
        self.note = note


PLATFORM = ["salvo_core", "salvo_physics", "salvo_ui", "salvo_render", "salvo_services"]

LAYERS = [
    Layer("salvo_core", ["platform/core/"], [], ["json"], "salvo_core",
          "objects, handles, components, scenes, templates, timers, log, config checks, modules"),
    Layer("salvo_physics", ["platform/physics/"], ["salvo_core"], ["json", "bullet"],
          "salvo_physics", "rigid bodies, colliders, triggers, forces (Bullet)"),
    Layer("salvo_ui", ["platform/ui/"], ["salvo_core"], ["json"], "salvo_ui",
          "canvas, rect transforms, labels, images, buttons, UI raycast"),
    Layer("salvo_render", ["platform/render/"], ["salvo_core", "salvo_ui"], ["json"],
          "salvo_render", "cameras, meshes, animators (which drive UI colours), particles"),
    Layer("salvo_services", ["platform/input/", "platform/prefs/", "platform/device/",
                             "platform/audio/", "platform/analytics/", "platform/ads/",
                             "platform/social/", "platform/games/"],
          ["salvo_core"], ["json", "sqlite"], "salvo_services",
          "the outside services: an interface each, with the stand-ins we ship"),
    Layer("salvo_gl", ["platform/render/gl/", "platform/input/sdl_input.",
                       "platform/input/controller_rumble.", "platform/audio/mixer_audio."],
          ["salvo_core", "salvo_ui", "salvo_render", "salvo_services"],
          ["json", "sdl", "gl", "png", "x11", "fontconfig"], "salvo_gl",
          "the module salvo-window: the window and OpenGL, SDL input, rumble, the mixer"),
    Layer("salvo_upload", ["platform/analytics/uploader.cpp"],
          ["salvo_core", "salvo_services"], ["json", "sqlite", "curl", "zlib"], "salvo_upload",
          "the module salvo-upload: the libcurl sender"),
    Layer("salvo_web", ["platform/web/"], PLATFORM + ["salvo_gl"],
          ["json", "emscripten", "zlib"], None, "the browser page (web build only)"),
    Layer("salvo_game", ["flow/", "cannon/", "targets/", "extras/"], PLATFORM, ["json"],
          "salvo_game", "the game's components"),
    Layer("salvo_wiring", ["app/wiring/"], ["*"], ["json"], "salvo_wiring",
          "GameHost: the one place that picks implementations"),
    Layer("app", ["app/"], ["*"], ["*"], None, "the programs' mains"),
    Layer("tools", ["tools/"], PLATFORM + ["salvo_gl", "salvo_game", "salvo_wiring"],
          ["json", "sqlite"], None, "the bot, the cohort, the collector's helpers"),
    Layer("bench", ["bench/"], PLATFORM + ["salvo_gl", "salvo_game", "salvo_wiring", "tools"],
          ["json", "benchmark", "bullet", "gl"], None, "the benchmarks"),
    Layer("tests", ["tests/"], ["*"], ["*"], None, "the tests"),
]
BY_NAME = {layer.name: layer for layer in LAYERS}

# Outside libraries, by the headers that name them and the symbols they define.
OUTSIDE = {
    "json": (r"nlohmann/", None),
    "bullet": (r"(bt\w+\.h$|BulletCollision/|BulletDynamics/|LinearMath/)",
               r"^_Z(?:N|NK|TV|TI|TS|GV)?\d+bt[A-Z]"),
    "sdl": (r"(SDL2?/|SDL[\w]*\.h$)", r"^(SDL_|Mix_|TTF_)"),
    "gl": (r"(epoxy/|GLES3/|GL/|EGL/)", r"^epoxy_"),
    "x11": (r"X11/", r"^X[A-Z]"),
    "fontconfig": (r"^fontconfig/", r"^Fc[A-Z]"),
    "png": (r"^png\.h$", r"^png_"),
    "sqlite": (r"^sqlite3\.h$", r"^sqlite3_"),
    "curl": (r"^curl/", r"^curl_"),
    "zlib": (r"^zlib\.h$", r"^(deflate|inflate)\w*$"),
    "emscripten": (r"^emscripten", r"^emscripten_"),
    "benchmark": (r"^benchmark/", None),
    "gtest": (r"^(gtest|gmock)/", None),
}
# Link items of CMake's libraries, by name.
LINKED_OUTSIDE = [
    (r"(^|/)(lib)?(BulletDynamics|BulletCollision|BulletSoftBody|LinearMath)", "bullet"),
    (r"^PkgConfig::FONTCONFIG$", "fontconfig"),
    (r"^SQLite::", "sqlite"), (r"sqlite3", "sqlite"), (r"^PkgConfig::SDL2$", "sdl"),
    (r"^PkgConfig::EPOXY$", "gl"), (r"^PkgConfig::PNG$", "png"), (r"^CURL::", "curl"),
    (r"^ZLIB::", "zlib"), (r"^nlohmann_json::", "json"), (r"^Threads::", "system"),
    (r"^-Wl,", "system"), (r"^m$", "system"),
]
SOURCE_DIRS = ["platform", "app", "flow", "cannon", "targets", "extras", "tools", "bench",
               "tests"]
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)


def layer_of(path):
    """The layer with the longest path prefix of `path`, or None."""
    best, length = None, -1
    for layer in LAYERS:
        for p in layer.paths:
            if path.startswith(p) and len(p) > length:
                best, length = layer, len(p)
    return best


def allowed(user, used):
    return used is user or "*" in user.uses or used.name in user.uses


def sources(root):
    for d in SOURCE_DIRS:
        for base, _, files in os.walk(os.path.join(root, d)):
            for f in sorted(files):
                if f.endswith((".h", ".cpp", ".hpp")):
                    yield os.path.relpath(os.path.join(base, f), root)


def check_includes(root):
    """Every include across the table, as "file:line: ..."."""
    faults = []
    for path in sources(root):
        user = layer_of(path)
        if user is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            name = m.group(2)
            where = f"{path}:{line}"
            if m.group(1) == '"':
                used = layer_of(name)
                if used is None:
                    continue  # a generated header of the build (the build stamp)
                if not allowed(user, used):
                    faults.append(f"{where}: {user.name} includes {name} of {used.name}, "
                                  f"which it may not use")
                continue
            for lib, (header, _) in OUTSIDE.items():
                if re.search(header, name) and "*" not in user.outside \
                        and lib not in user.outside:
                    faults.append(f"{where}: {user.name} includes <{name}> of {lib}, "
                                  f"which it may not use")
    return faults


def nm(path):
    """(defined, undefined) symbols of a static library, each {symbol: object}."""
    out = subprocess.run(["nm", "-A", path], capture_output=True, text=True, check=True).stdout
    defined, undefined = {}, {}
    for line in out.splitlines():
        # "lib.a:obj.o: 0000 T name" or "lib.a:obj.o:          U name"
        head, _, rest = line.rpartition(": ")
        parts = rest.split()
        if len(parts) < 2:
            continue
        kind, name = parts[-2], parts[-1]
        obj = head.rsplit(":", 1)[-1]
        if kind == "U":
            undefined.setdefault(name, obj)
        elif kind in "TDBRC":  # strong definitions; weak ones are everyone's inline copies
            defined.setdefault(name, obj)
    return defined, undefined


def check_symbols(archives):
    """A library that uses a symbol of a layer it may not use: `archives` {layer: path}."""
    faults = []
    tables = {name: nm(path) for name, path in archives.items()}
    owner = {}
    for name, (defined, _) in tables.items():
        for sym in defined:
            owner.setdefault(sym, name)
    for name, (defined, undefined) in sorted(tables.items()):
        user = BY_NAME[name]
        for sym, obj in sorted(undefined.items()):
            if sym in defined:
                continue
            used = owner.get(sym)
            if used is not None and not allowed(user, BY_NAME[used]):
                faults.append(f"{name} ({obj}) uses {demangle(sym)} of {used}, "
                              f"which it may not use")
                continue
            for lib, (_, pattern) in OUTSIDE.items():
                if pattern and re.search(pattern, sym) and "*" not in user.outside \
                        and lib not in user.outside:
                    faults.append(f"{name} ({obj}) uses {demangle(sym)} of {lib}, "
                                  f"which it may not use")
    return faults


def demangle(sym):
    try:
        out = subprocess.run(["c++filt", sym], capture_output=True, text=True).stdout.strip()
        return out or sym
    except OSError:
        return sym


def check_links(links_file):
    """CMake's link items of each library ("name: item;item") against the table."""
    faults = []
    with open(links_file, encoding="utf-8") as f:
        for line in f:
            name, _, items = line.strip().partition(": ")
            if name not in BY_NAME:
                continue
            user = BY_NAME[name]
            for item in filter(None, items.split(";")):
                if item.startswith("$<") or item.startswith("::@"):
                    continue
                if item in BY_NAME or item == "salvo_everything":
                    used = item
                    if item == "salvo_everything" and "*" not in user.uses:
                        faults.append(f"CMake links {name} with {item}, "
                                      f"which it may not use")
                    elif item in BY_NAME and not allowed(user, BY_NAME[item]):
                        faults.append(f"CMake links {name} with {item}, which it may not use")
                    continue
                if item.endswith("_objects") and item[:-len("_objects")] in BY_NAME:
                    used = item[:-len("_objects")]
                    if not allowed(user, BY_NAME[used]):
                        faults.append(f"CMake links {name} with {item}, which it may not use")
                    continue
                lib = next((lib for pat, lib in LINKED_OUTSIDE if re.search(pat, item)), None)
                if lib is None:
                    faults.append(f"CMake links {name} with {item}, which the table "
                                  f"does not know")
                elif lib != "system" and "*" not in user.outside and lib not in user.outside:
                    faults.append(f"CMake links {name} with {item} ({lib}), "
                                  f"which it may not use")
    return faults


def check_module_state(module, program):
    """Writable data a module holds a copy of while the program has its own: an inline
    variable or a function's static the module would not share (its symbols are hidden)."""
    def data(path, writable_only):
        out = subprocess.run(["objdump", "-t", path], capture_output=True, text=True,
                             check=True).stdout
        names = set()
        for line in out.splitlines():
            parts = line.split()
            if len(parts) < 4 or not parts[-1].startswith("_Z"):
                continue
            section = next((p for p in parts if p.startswith(".")), "")
            if writable_only and not re.match(r"\.(t?data|t?bss)(\.|$)", section):
                continue
            if section.startswith(".data.rel.ro"):
                continue
            names.add(parts[-1])
        return names
    shared = data(module, True) & data(program, False)
    return [f"{os.path.basename(module)} keeps its own copy of {demangle(n)}, which "
            f"{os.path.basename(program)} has too: the module would not see the program's"
            for n in sorted(shared)]


def table():
    """The Markdown table of the layers."""
    rows = ["| layer | folders and files | what | may use |", "|---|---|---|---|"]
    for layer in LAYERS:
        uses = ["every layer"] if "*" in layer.uses else list(layer.uses)
        outside = ["any library"] if "*" in layer.outside else sorted(layer.outside)
        paths = ", ".join(p + "*" if p.endswith(".") else p for p in layer.paths)
        rows.append(f"| {layer.name} | {paths} | {layer.note} | "
                    f"{', '.join(uses + outside) or 'nothing'} |")
    return "\n".join(rows) + "\n"


def doc_with_table(text):
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        return None
    return text[:start + len(BEGIN)] + "\n" + table() + text[end:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--write", action="store_true")
    ap.add_argument("--root", default=ROOT)
    ap.add_argument("--links", help="CMake's link items per library (written by CMake)")
    ap.add_argument("--archive", action="append", default=[], metavar="LAYER=PATH",
                    help="a built static library of a layer")
    ap.add_argument("--module", action="append", default=[], metavar="MODULE=PROGRAM",
                    help="a built module and the program that loads it")
    a = ap.parse_args()
    doc = os.path.join(a.root, DOC)
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    want = doc_with_table(text)
    if a.write:
        if want is None:
            sys.exit(f"layers: {DOC} has no {BEGIN} ... {END} block")
        if want != text:
            with open(doc, "w", encoding="utf-8") as f:
                f.write(want)
        return
    if not a.check:
        ap.error("say --check or --write")
    faults = []
    if want is None:
        faults.append(f"{DOC}: no {BEGIN} ... {END} block for the layer table")
    elif want != text:
        faults.append(f"{DOC}: the layer table differs from tools/layers.py "
                      "(python3 tools/layers.py --write)")
    faults += check_includes(a.root)
    if a.links:
        faults += check_links(a.links)
    if a.archive:
        faults += check_symbols(dict(x.split("=", 1) for x in a.archive))
    for pair in a.module:
        faults += check_module_state(*pair.split("=", 1))
    for f in faults:
        print(f"layers: {f}", file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
