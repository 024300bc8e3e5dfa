#!/usr/bin/env python3
"""Renders the application icons (packaging/icons/salvo-SIZE.png) from the game's own plain
cannon, "Prefabs/Cannon", through the runner's screenshot path.

    /usr/bin/python3 tools/make_icons.py BUILD_DIR/salvo

(Debian's python3, for its python3-pil.)

The cannon is shown three-quarter on, against the game's sky, in a scene of its own written
into a scratch copy of content/; the real content is not touched."""

import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SIZES = (64, 128, 192, 256, 512)
# The desktop's small sizes (menus, panels, title bars): scaled down from the 256 render, which
# keeps the cannon's outline where a render at that size would alias.
SMALL_SIZES = (16, 32, 48)


def look_at(eye, target):
    dx, dy, dz = (t - e for t, e in zip(target, eye))
    yaw = math.degrees(math.atan2(dx, dz))
    pitch = math.degrees(math.atan2(-dy, math.hypot(dx, dz)))
    return [round(pitch, 3), round(yaw, 3), 0]


def icon_scene():
    eye, target = (-5.6, 2.2, 6.0), (0, -0.75, 0.1)
    return {
        "comment": "The icon: the plain cannon alone, three-quarter on (tools/make_icons.py).",
        "objects": [
            {
                "name": "IconCamera",
                "transform": {"position": list(eye), "rotation": look_at(eye, target)},
                "components": [{
                    "type": "Camera", "fov": 40, "farClip": 100, "fogStart": 90, "fogEnd": 100,
                    "background": "#d1edff", "skyTop": "#6ba8fa",
                }],
            },
            {"prefab": "Prefabs/Cannon", "transform": {"position": [0, 0, 0]}},
        ],
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    salvo = os.path.abspath(sys.argv[1])
    out_dir = os.path.join(ROOT, "packaging", "icons")
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        content = os.path.join(tmp, "content")
        shutil.copytree(os.path.join(ROOT, "content"), content,
                        ignore=shutil.ignore_patterns("levels", "scenes"))
        with open(os.path.join(content, "icon.json"), "w") as f:
            json.dump(icon_scene(), f, indent=1)
        with open(os.path.join(content, "build.json"), "w") as f:
            json.dump(["icon.json"], f)
        for size in SIZES:
            png = os.path.join(out_dir, f"salvo-{size}.png")
            subprocess.run([salvo, "--headless", "--content-dir", content, "--data-dir",
                            os.path.join(tmp, "data"), "--frames", "1", "--screenshot", png,
                            "--size", f"{size}x{size}"], check=True)
            print(os.path.relpath(png, ROOT))
        from PIL import Image  # Debian's python3-pil, which python3-matplotlib brings
        with Image.open(os.path.join(out_dir, "salvo-256.png")) as big:
            for size in SMALL_SIZES:
                png = os.path.join(out_dir, f"salvo-{size}.png")
                big.convert("RGBA").resize((size, size), Image.LANCZOS).save(png, optimize=True)
                print(os.path.relpath(png, ROOT))


if __name__ == "__main__":
    main()
