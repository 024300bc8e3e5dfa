#!/usr/bin/env python3
"""Writes the five cannon designs and the cannon chooser: the design templates
(Prefabs/Cannon, cannon1, cannon3, cannon4, cannon5), the chooser's 3D view
(Prefabs/ChooseCannon: its camera and the five designs on their pedestals) and its canvas
(Prefabs/CanvasCannon). tools/make_levels.py puts both chooser templates into every level and
writes these files with the rest; this tool writes them on its own.

    python3 tools/make_cannons.py            # writes into content/
    python3 tools/make_cannons.py --check    # fails when a written file would change

A design is a model built from the renderer's primitives around the cannon's origin, where
the balls leave. It stands at (0, 3, -35) on a stone pedestal in the level; in the chooser the
same model turns on a lit pedestal. The duck and the pig fire along their local -z, so their
templates are turned half a turn and their heads point down the range.

The chooser stands well away from the lane (x = 300), out of the main camera's view, so the
level's frame draws none of it. Its camera looks along +x at the five stops z = -80, -60, -40,
-20, 0; the arrows move it 20 along z.
"""

import argparse
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from content_files import (  # noqa: E402
    BALL_SPEED, CANNON_POS, CONTENT, DARK, GOLD, METAL, ROOT, STONE, WOOD, WOOD_DARK,
    shape, tr, write_or_check)


WHITE = [0.97, 0.96, 0.95, 1]
RED = [0.86, 0.16, 0.18, 1]
DOUGH = [0.93, 0.7, 0.42, 1]
CHOCOLATE = [0.36, 0.19, 0.1, 1]
GLAZE = [0.45, 0.24, 0.13, 1]
YELLOW = [1.0, 0.8, 0.12, 1]
ORANGE = [1.0, 0.5, 0.08, 1]
PINK = [1.0, 0.62, 0.76, 1]
SNOUT = [0.95, 0.45, 0.62, 1]
INK = [0.08, 0.07, 0.1, 1]
SPRINKLES = [[1.0, 0.42, 0.6, 1], [0.36, 0.72, 1.0, 1], [1.0, 0.86, 0.3, 1],
             [0.35, 0.86, 0.66, 1], [0.98, 0.98, 0.98, 1]]

# Chooser stops, in order: design name, template name, model.
STOPS = [-80, -60, -40, -20, 0]
CHOOSER_X = 300.0
PEDESTAL_TOP = 1.2  # the chooser's pedestals; a model's lowest point is 1.5 below its origin


# --- the models ----------------------------------------------------------------------------


def wheels(wheel, rim, hub, y=-0.85, z=0.15):
    out = []
    for side, x in (("L", -0.78), ("R", 0.78)):
        out.append(shape("Wheel" + side, "cylinder", wheel, pos=(x, y, z), rot=(0, 0, 90),
                         scale=(1.25, 0.1, 1.25)))
        out.append(shape("Rim" + side, "torus", rim, pos=(x * 1.02, y, z), rot=(0, 0, 90),
                         scale=(1.3, 1.3, 1.3), inner=0.85))
        out.append(shape("Hub" + side, "cylinder", hub, pos=(x * 1.08, y, z), rot=(0, 0, 90),
                         scale=(0.3, 0.08, 0.3)))
    return out


def stand():
    """The stone pedestal that carries a cannon on the lane, down to the floor."""
    return [
        shape("Plinth", "box", STONE, pos=(0, -1.6, 0), scale=(2.4, 0.2, 2.8)),
        shape("Pedestal", "cylinder", STONE, pos=(0, -2.3, 0), scale=(2.0, 0.7, 2.0)),
    ]


def default_model():
    """The plain black cannon on its wooden carriage."""
    return [
        shape("Barrel", "cylinder", DARK, pos=(0, 0, 0.35), rot=(90, 0, 0),
              scale=(0.9, 1.15, 0.9)),
        shape("Muzzle", "torus", GOLD, pos=(0, 0, 1.45), rot=(90, 0, 0),
              scale=(1.15, 1.15, 1.15), inner=0.62),
        shape("Band", "torus", GOLD, pos=(0, 0, -0.2), rot=(90, 0, 0),
              scale=(1.02, 1.02, 1.02), inner=0.8),
        shape("Breech", "sphere", DARK, pos=(0, 0, -0.8), scale=(0.95, 0.95, 0.95)),
        shape("Knob", "sphere", GOLD, pos=(0, 0, -1.3), scale=(0.35, 0.35, 0.35)),
        shape("Carriage", "box", WOOD, pos=(0, -0.62, -0.1), scale=(1.3, 0.45, 2.0)),
        shape("Cheek", "wedge", WOOD, pos=(0, -0.3, -0.45), scale=(1.1, 0.5, 0.9)),
    ] + wheels(WOOD_DARK, METAL, GOLD)


def striped_model():
    """A circus cannon: red and white bands down the barrel, a white carriage, red wheels."""
    bands = []
    n, z0, z1 = 6, -0.8, 1.5
    step = (z1 - z0) / n
    for i in range(n):
        z = z0 + step * (i + 0.5)
        bands.append(shape("Band%d" % (i + 1), "cylinder", RED if i % 2 == 0 else WHITE,
                           pos=(0, 0, z), rot=(90, 0, 0),
                           scale=(0.92 - 0.02 * i, step / 2, 0.92 - 0.02 * i)))
    return bands + [
        shape("Muzzle", "torus", RED, pos=(0, 0, 1.5), rot=(90, 0, 0), scale=(1.12, 1.12, 1.12),
              inner=0.6),
        shape("Bore", "cylinder", DARK, pos=(0, 0, 1.5), rot=(90, 0, 0),
              scale=(0.62, 0.02, 0.62)),
        shape("Breech", "sphere", WHITE, pos=(0, 0, -0.85), scale=(0.95, 0.95, 0.95)),
        shape("Knob", "sphere", RED, pos=(0, 0, -1.35), scale=(0.38, 0.38, 0.38)),
        shape("Carriage", "box", WHITE, pos=(0, -0.62, -0.1), scale=(1.3, 0.45, 2.0)),
        shape("Trim", "box", RED, pos=(0, -0.62, -0.1), scale=(1.34, 0.14, 2.04)),
        shape("Cheek", "wedge", WHITE, pos=(0, -0.3, -0.45), scale=(1.1, 0.5, 0.9)),
        shape("Star", "sphere", GOLD, pos=(0, 0.47, 0.35), scale=(0.22, 0.22, 0.22)),
    ] + wheels(RED, WHITE, GOLD)


def donut_model():
    """A chocolate barrel through a big glazed donut with sprinkles; small donuts for wheels."""
    parts = [
        shape("Barrel", "cylinder", CHOCOLATE, pos=(0, 0, 0.4), rot=(90, 0, 0),
              scale=(0.8, 1.3, 0.8)),
        shape("Muzzle", "torus", DOUGH, pos=(0, 0, 1.65), rot=(90, 0, 0), scale=(1.0, 1.0, 1.0),
              inner=0.55),
        shape("Breech", "sphere", CHOCOLATE, pos=(0, 0, -0.9), scale=(0.85, 0.85, 0.85)),
        shape("Donut", "torus", DOUGH, pos=(0, 0, 0.0), rot=(90, 0, 0), scale=(2.5, 2.9, 2.5),
              inner=0.34),
        # The glaze: the upper half of a slightly fatter torus.
        shape("Glaze", "torus", GLAZE, pos=(0, 0.02, 0.0), rot=(-90, 0, 0),
              scale=(2.56, 3.0, 2.56), inner=0.32, arc=180),
        shape("Drip1", "sphere", GLAZE, pos=(-1.12, -0.12, 0.0), scale=(0.34, 0.42, 0.34)),
        shape("Drip2", "sphere", GLAZE, pos=(1.14, -0.08, 0.0), scale=(0.3, 0.4, 0.3)),
        shape("Carriage", "box", CHOCOLATE, pos=(0, -0.95, -0.1), scale=(1.0, 0.3, 1.9)),
    ]
    # Sprinkles on both faces of the glaze, lying on its surface.
    for i in range(20):
        a = math.radians(14 + 152 * (i // 2) / 9.0 + 7 * (i % 2))
        r = 0.8 + 0.09 * ((i * 7) % 3)
        side = 0.5 if i % 2 == 0 else -0.5
        parts.append(shape("Sprinkle%d" % (i + 1), "box", SPRINKLES[i % len(SPRINKLES)],
                           pos=(r * math.cos(a), r * math.sin(a), side),
                           rot=(0, 0, math.degrees(a) + 90 + 40 * (i % 3 - 1)),
                           scale=(0.08, 0.26, 0.06)))
    for side, x in (("L", -0.72), ("R", 0.72)):
        parts.append(shape("Wheel" + side, "torus", DOUGH, pos=(x, -0.95, 0.2), rot=(0, 0, 90),
                           scale=(1.05, 1.6, 1.05), inner=0.42))
        parts.append(shape("Icing" + side, "torus", SPRINKLES[0], pos=(x * 1.08, -0.95, 0.2),
                           rot=(0, 0, 90), scale=(1.0, 1.2, 1.0), inner=0.5))
    return parts


def duck_model():
    """A rubber duck: its beak points along local -z, where its balls go."""
    parts = [
        shape("Body", "sphere", YELLOW, pos=(0, -0.75, 0.35), scale=(2.1, 1.5, 2.8)),
        shape("Tail", "sphere", YELLOW, pos=(0, -0.05, 1.5), rot=(-40, 0, 0),
              scale=(0.75, 0.55, 1.0)),
        shape("Head", "sphere", YELLOW, pos=(0, 0.35, -0.75), scale=(1.45, 1.4, 1.4)),
        shape("Beak", "sphere", ORANGE, pos=(0, 0.05, -1.55), scale=(0.85, 0.32, 0.95)),
        shape("Mouth", "cylinder", DARK, pos=(0, 0.02, -1.95), rot=(90, 0, 0),
              scale=(0.42, 0.1, 0.3)),
    ]
    for side, x in (("L", -1), ("R", 1)):
        parts.append(shape("Wing" + side, "sphere", [1.0, 0.72, 0.08, 1],
                           pos=(x * 0.98, -0.55, 0.45), rot=(0, 0, x * -15),
                           scale=(0.4, 0.85, 1.5)))
        parts.append(shape("Eye" + side, "sphere", WHITE, pos=(x * 0.42, 0.62, -1.28),
                           scale=(0.34, 0.36, 0.2)))
        parts.append(shape("Pupil" + side, "sphere", INK, pos=(x * 0.44, 0.62, -1.38),
                           scale=(0.18, 0.22, 0.1)))
    return parts


def pig_model():
    """A pig on four short legs: its snout points along local -z, level with where its balls
    leave (0.7 below the origin, at y = 2.3 on the lane)."""
    parts = [
        shape("Body", "sphere", PINK, pos=(0, -0.45, 0.35), scale=(1.9, 1.65, 2.6)),
        shape("Head", "sphere", PINK, pos=(0, -0.25, -0.95), scale=(1.45, 1.4, 1.35)),
        shape("Snout", "cylinder", SNOUT, pos=(0, -0.7, -1.68), rot=(90, 0, 0),
              scale=(0.72, 0.16, 0.56)),
        shape("Tail", "torus", SNOUT, pos=(0, -0.1, 1.68), rot=(0, 90, 0),
              scale=(0.5, 0.9, 0.5), inner=0.55, arc=300),
    ]
    for side, x in (("L", -1), ("R", 1)):
        parts.append(shape("Nostril" + side, "sphere", [0.55, 0.2, 0.32, 1],
                           pos=(x * 0.15, -0.7, -1.85), scale=(0.14, 0.2, 0.06)))
        parts.append(shape("Eye" + side, "sphere", INK, pos=(x * 0.36, 0.0, -1.52),
                           scale=(0.16, 0.2, 0.12)))
        parts.append(shape("Ear" + side, "wedge", SNOUT, pos=(x * 0.48, 0.45, -0.95),
                           rot=(-25, 0, x * 18), scale=(0.45, 0.5, 0.18)))
        for end, z in (("Front", -0.35), ("Back", 1.05)):
            parts.append(shape("Leg" + end + side, "cylinder", SNOUT,
                               pos=(x * 0.55, -1.28, z), scale=(0.36, 0.22, 0.36)))
    return parts


# name in the analytics, template name, model, turned half a turn in the level, shown name
DESIGNS = [
    ("defaultcannon", "Cannon", default_model, False, "CLASSIC"),
    ("stripedcannon", "cannon1", striped_model, False, "CIRCUS"),
    ("donatecannon", "cannon3", donut_model, False, "DONUT"),
    ("duckcannon", "cannon4", duck_model, True, "DUCK"),
    ("pigcannon", "cannon5", pig_model, True, "PIGGY"),
]


def design_template(template, model, turned):
    t = tr(pos=CANNON_POS, rot=(0, 180, 0)) if turned else tr(pos=CANNON_POS)
    return {
        "name": template,
        "tag": "cannon",
        "comment": "a cannon design; the model collides with nothing, balls leave its origin",
        "transform": t,
        "components": [
            {"type": "CannonScript", "speed": BALL_SPEED, "cannonball": "Prefabs/CannonBall",
             "aura": "Prefabs/Aura"},
            {"type": "BoxScript", "cubesInRow": 3, "explosionForce": 320, "explosionRadius": 6,
             "explosionUpward": 1.5},
            {"type": "BoxCollider", "isTrigger": True, "size": [3, 3.2, 4.5],
             "comment": "the failure trigger: the return throw ends in it, at the origin"},
        ],
        "children": model() + stand(),
    }


# --- the chooser's 3D view -------------------------------------------------------------------

TURN = 12.0  # seconds a display takes for one turn
BOB = 0.18  # metres up and down, four times a turn


def display_clip(y, yaw):
    keys_pos = []
    n = 32
    for i in range(n + 1):
        t = TURN * i / n
        keys_pos.append({"t": round(t, 4),
                         "v": [0, round(y + BOB * math.sin(2 * math.pi * 4 * i / n), 4), 0]})
    return {"type": "Animator", "clips": [{
        "name": "Show", "length": TURN, "loop": True,
        "tracks": [
            {"property": "rotation", "keys": [{"t": 0, "v": [0, yaw, 0]},
                                              {"t": TURN, "v": [0, yaw + 360, 0]}]},
            {"property": "position", "keys": keys_pos},
        ]}]}


def chooser_stop(i, z, template, model, turned):
    y = PEDESTAL_TOP + 1.55
    # The front of the design turned three quarters towards the camera.
    yaw = 60 if turned else -120
    return {
        "name": "Stop%d" % (i + 1),
        "comment": "%s at z = %d" % (template, z),
        "transform": tr(pos=(0, 0, z)),
        "children": [
            shape("Pedestal", "cylinder", [0.98, 0.97, 1.0, 1], pos=(0, PEDESTAL_TOP / 2, 0),
                  scale=(3.6, PEDESTAL_TOP / 2, 3.6)),
            shape("Rim", "torus", [1.0, 0.84, 0.4, 1], pos=(0, PEDESTAL_TOP, 0),
                  scale=(3.7, 0.6, 3.7), inner=0.93, unlit=True, castShadows=False),
            shape("Glow", "cylinder", [1.0, 0.95, 0.8, 0.14], pos=(0, PEDESTAL_TOP + 3.2, 0),
                  scale=(3.2, 3.2, 3.2), unlit=True, castShadows=False),
            {
                "name": "Display",
                "transform": tr(pos=(0, y, 0), rot=(0, yaw, 0)),
                "components": [display_clip(y, yaw)],
                "children": model(),
            },
        ],
    }


def choose_cannon():
    stops = [chooser_stop(i, z, t, m, turned)
             for i, (z, (_, t, m, turned, _)) in enumerate(zip(STOPS, DESIGNS))]
    floor_len = (STOPS[-1] - STOPS[0]) + 60
    floor_mid = (STOPS[-1] + STOPS[0]) / 2.0
    return {
        "name": "ChooseCannon",
        "comment": "the cannon chooser: its camera looks along +x at one design per stop. The "
                   "components start in this order: MoveCamera finds CanvasCannon before Test "
                   "hides it",
        "transform": tr(pos=(CHOOSER_X, 0, 0)),
        "components": [
            {"type": "ChooseCannon"},
            {"type": "MoveCamera"},
            {"type": "CannonButtonBlock",
             "cannon1": "Stops/Stop1/Display",
             "cannon2": "Stops/Stop2/Display",
             "cannon3": "Stops/Stop3/Display",
             "cannon4": "Stops/Stop4/Display",
             "cannon5": "Stops/Stop5/Display"},
            {"type": "Test"},
        ],
        "children": [
            {
                "name": "SecondCamera",
                "transform": tr(pos=(-16, 6.2, STOPS[0]), rot=(12, 90, 0)),
                "components": [{"type": "Camera", "enabled": False, "fov": 38, "farClip": 120,
                                "fogStart": 40, "fogEnd": 110,
                                "background": [1.0, 0.9, 0.86, 1],
                                "skyTop": [0.72, 0.6, 0.95, 1]}],
            },
            {
                "name": "Stage",
                "comment": "decoration only",
                "children": [
                    shape("Floor", "box", [0.86, 0.8, 0.96, 1], pos=(0, -0.05, floor_mid),
                          scale=(60, 0.1, floor_len), castShadows=False),
                    shape("Wall", "box", [0.76, 0.87, 1.0, 1], pos=(9, 7, floor_mid),
                          scale=(1, 14, floor_len), castShadows=False, unlit=True),
                    shape("Skirting", "box", [1.0, 0.88, 0.55, 1], pos=(8.4, 0.4, floor_mid),
                          scale=(0.3, 0.8, floor_len), castShadows=False, unlit=True),
                ],
            },
            {"name": "Stops", "children": stops},
        ],
    }


# --- the chooser's canvas --------------------------------------------------------------------

UI_WHITE = [1, 1, 1, 1]
UI_INK = [0.16, 0.14, 0.24, 1]
UI_MINT = [0.35, 0.86, 0.66, 1]
UI_GOLD = [1.0, 0.82, 0.3, 1]
TITLE_FONT = "KremlinKommisar SDF"


def rect(anchor=(0.5, 0.5), pos=(0, 0), size=(100, 100), stretch=None):
    r = {"type": "RectTransform", "anchorMin": list(anchor), "anchorMax": list(anchor),
         "position": list(pos), "size": list(size)}
    if stretch is not None:
        r["anchorMin"], r["anchorMax"] = list(stretch[0]), list(stretch[1])
    return r


def round_button(name, anchor, pos, icon, target, component, method, size=150):
    return {
        "name": name,
        "tag": "Settings",
        "components": [rect(anchor, pos, (size, size)), {"type": "Image", "shape": "circle",
                                                          "color": [1, 1, 1, 0.94]},
                       {"type": "Button", "onClick": [
                           {"target": target, "component": component, "method": method}]}],
        "children": [{"name": "Icon", "components": [
            rect(size=(size * 0.55, size * 0.55)),
            {"type": "Image", "shape": "icon:" + icon, "color": UI_INK, "raycastTarget": False}]}],
    }


def canvas_cannon():
    return {
        "name": "CanvasCannon",
        "comment": "the chooser's canvas; every control is tagged Settings, and so is the "
                   "see-through backdrop, so no press in the chooser fires a ball",
        "components": [
            {"type": "Canvas", "referenceResolution": [1080, 1920], "sortOrder": 1},
            {"type": "DesignName", "stops": STOPS, "names": [d[4] for d in DESIGNS],
             "label": "Name", "dots": "Dots", "inUse": "InUse"},
        ],
        "children": [
            {"name": "Backdrop", "tag": "Settings",
             "components": [rect(stretch=((0, 0), (1, 1)), size=(0, 0)),
                            {"type": "Image", "shape": "rect", "color": [1, 1, 1, 0]}]},
            {"name": "Title", "components": [
                rect((0.5, 1), (0, -150), (700, 100)),
                {"type": "TextLabel", "text": "CANNONS", "fontSize": 84, "font": TITLE_FONT,
                 "color": [1, 1, 1, 0.9], "outline": True}]},
            {"name": "Name", "components": [
                rect((0.5, 1), (0, -292), (1000, 176)),
                {"type": "TextLabel", "text": "", "fontSize": 170, "font": TITLE_FONT,
                 "color": UI_GOLD, "outline": True}]},
            {"name": "Dots", "components": [rect((0.5, 1), (0, -420), (360, 40))],
             "children": [{"name": "Dot%d" % (i + 1), "components": [
                 rect(pos=(-140 + 70 * i, 0), size=(30, 30)),
                 {"type": "Image", "shape": "circle", "color": UI_WHITE,
                  "raycastTarget": False}]} for i in range(len(STOPS))]},
            round_button("CloseButton", (1, 1), (-110, -110), "close", "ChooseCannon", "Test",
                         "CloseChooseCannon", 130),
            round_button("leftarrow", (0, 0.5), (105, 60), "left", "ChooseCannon", "MoveCamera",
                         "LeftArrow"),
            round_button("rightarrow", (1, 0.5), (-105, 60), "right", "ChooseCannon",
                         "MoveCamera", "RightArrow"),
            {"name": "InUse", "active": False, "components": [
                rect((0.5, 1), (0, -520), (250, 70)),
                {"type": "Image", "shape": "rounded", "color": UI_MINT, "cornerRadius": 35,
                 "raycastTarget": False}],
             "children": [{"name": "Text", "components": [
                 rect(size=(250, 70)),
                 {"type": "TextLabel", "text": "IN USE", "fontSize": 46, "color": UI_WHITE,
                  "outline": True}]}]},
            {"name": "InfoText", "components": [
                rect((0.5, 0), (0, 560), (1040, 130)),
                {"type": "TextLabel", "text": "", "fontSize": 76, "color": UI_WHITE,
                 "outline": True}]},
            {
                "name": "ChooseButton",
                "tag": "Settings",
                "components": [
                    rect((0.5, 0), (0, 330), (600, 180)),
                    {"type": "Image", "shape": "rounded", "color": UI_MINT, "cornerRadius": 90},
                    {"type": "Button", "disabledTint": [0.72, 0.7, 0.78, 0.85], "onClick": [
                        {"target": "ChooseCannon", "component": "ChooseCannon",
                         "method": "ChangeCannon"}]},
                    {"type": "InteractableLook", "locked": "ChooseButton/Lock",
                     "unlocked": "ChooseButton/Label"},
                ],
                "children": [
                    {"name": "Label", "components": [
                        rect(size=(600, 180)),
                        {"type": "TextLabel", "text": "CHOOSE", "fontSize": 100,
                         "font": TITLE_FONT, "color": UI_WHITE, "outline": True}]},
                    {"name": "Lock", "active": False, "components": [rect(size=(110, 110)),
                        {"type": "Image", "shape": "icon:lock", "color": UI_WHITE,
                         "raycastTarget": False}]},
                ],
            },
        ],
    }


def outputs():
    out = {}
    for _, template, model, turned, _ in DESIGNS:
        out["Prefabs/%s.json" % template] = design_template(template, model, turned)
    out["Prefabs/ChooseCannon.json"] = choose_cannon()
    out["Prefabs/CanvasCannon.json"] = canvas_cannon()
    return out


def files():
    """Each written file (path relative to content/) with its text."""
    return {rel: json.dumps(doc, indent=1) + "\n" for rel, doc in outputs().items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="fail when a file would change")
    args = ap.parse_args()
    return write_or_check(CONTENT, files(), args.check, announce=True)


if __name__ == "__main__":
    sys.exit(main())
