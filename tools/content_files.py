"""Pieces the content generators share: the constants of the world they build for, object
builders and the write-or-check of the files."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTENT = os.path.join(ROOT, "content")

# The cannon stands at CANNON_POS and fires along +z at BALL_SPEED; the game runs at FPS.
BALL_SPEED = 45.0
CANNON_POS = (0.0, 3.0, -35.0)
FPS = 60

# Materials the gates and the cannons share.
METAL = [0.32, 0.34, 0.38, 1]
DARK = [0.12, 0.12, 0.14, 1]
GOLD = [0.86, 0.66, 0.22, 1]
WOOD = [0.56, 0.34, 0.17, 1]
WOOD_DARK = [0.38, 0.22, 0.11, 1]
STONE = [0.62, 0.63, 0.67, 1]


def tr(pos=None, rot=None, scale=None):
    t = {}
    if pos is not None:
        t["position"] = [round(v, 4) for v in pos]
    if rot is not None:
        t["rotation"] = [round(v, 4) for v in rot]
    if scale is not None:
        t["scale"] = [round(v, 4) for v in scale]
    return t


def shape(name, mesh, color, pos=None, rot=None, scale=None, active=True, **extra):
    r = {"type": "MeshRenderer", "mesh": mesh, "color": color}
    r.update(extra)
    o = {"name": name, "transform": tr(pos, rot, scale), "components": [r]}
    if not active:
        o["active"] = False
    return o


def write_or_check(content, files, check, announce=False):
    """Writes each changed file (path relative to `content` -> text); with `check`, writes
    nothing and returns 1 when any file would change."""
    stale = []
    for rel, text in files.items():
        path = os.path.join(content, rel)
        old = open(path).read() if os.path.exists(path) else None
        if old == text:
            continue
        if check:
            stale.append(rel)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        if announce:
            print("wrote content/" + rel)
    if stale:
        print("out of date: " + ", ".join(sorted(stale)), file=sys.stderr)
        return 1
    return 0
