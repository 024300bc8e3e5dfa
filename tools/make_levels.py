#!/usr/bin/env python3
"""Writes the 100 level scenes, the build list and the shared layout templates.

    python3 tools/make_levels.py            # writes into content/
    python3 tools/make_levels.py --check    # fails when a written file would change

Every scene is the shared layout (camera, floor with the finish pedestal, scenery, the finish
cube with its flash, crystal and particles, the canvas), a colour theme, and then the
level's own gameplay objects: the JSON array in content/levels/LevelN.json, appended as it
stands (the cannon mount, the gates, the crate, the catch ring). A level without that file
holds the shared layout only.

Geometry (metres, +z away from the cannon, +y up): the cannon stands at (0, 3, -35) and fires
along +z; the gates stand between z = -20 and 12; the finish cube at (0, 3, 16) inside its
crate, on the pedestal "Cylinder"; the catch ring at z = 22.

The game-over panel and the progress bar (Prefabs/GameOverPanel, Prefabs/ProgressBar) are
written only when missing: the failure and countdown content grows them by hand.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_cannons  # noqa: E402
from content_files import shape, tr, write_or_check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTENT = os.path.join(ROOT, "content")

LEVELS = 100
CUBE_POS = (0.0, 3.0, 16.0)
CUBE_SIZE = 2.2
CUBE_TRIGGER_TAG = "cubetrigger"  # the crate's break switches this trigger on
PLANE_POS = (0.0, 0.0, -5.0)
PLANE_SCALE = (8.0, 1.0, 14.0)  # the plane primitive is 10 x 10: 80 m wide, 140 m long
PEDESTAL = (1.6, 1.9)  # diameter, height; it carries the cube

WHITE = [1, 1, 1, 1]
INK = [0.16, 0.14, 0.24, 1]
GOLD = [1.0, 0.82, 0.3, 1]
PINK = [1.0, 0.42, 0.6, 1]
MINT = [0.35, 0.86, 0.66, 1]
SKYBLUE = [0.36, 0.72, 1.0, 1]
TITLE_FONT = "KremlinKommisar SDF"  # Bebas Neue

# Per level: floor, lane, sky at the horizon, sky at the top, finish cube, tree crowns.
THEMES = [
    ([0.55, 0.84, 0.62, 1], [0.93, 0.9, 0.8, 1], [0.82, 0.93, 1.0, 1], [0.42, 0.66, 0.98, 1],
     [1.0, 0.45, 0.62, 1], [0.37, 0.74, 0.46, 1]),
    ([0.98, 0.82, 0.62, 1], [1.0, 0.95, 0.86, 1], [1.0, 0.88, 0.8, 1], [0.98, 0.58, 0.62, 1],
     [0.38, 0.62, 1.0, 1], [1.0, 0.6, 0.45, 1]),
    ([0.7, 0.78, 0.98, 1], [0.92, 0.93, 1.0, 1], [0.88, 0.86, 1.0, 1], [0.58, 0.5, 0.95, 1],
     [1.0, 0.78, 0.25, 1], [0.56, 0.56, 0.95, 1]),
    ([0.96, 0.7, 0.82, 1], [1.0, 0.93, 0.95, 1], [1.0, 0.9, 0.94, 1], [0.86, 0.5, 0.86, 1],
     [0.3, 0.8, 0.72, 1], [0.95, 0.5, 0.7, 1]),
    ([0.6, 0.86, 0.9, 1], [0.92, 0.98, 0.98, 1], [0.84, 0.96, 0.98, 1], [0.3, 0.7, 0.86, 1],
     [1.0, 0.55, 0.35, 1], [0.36, 0.76, 0.8, 1]),
    ([0.93, 0.9, 0.6, 1], [1.0, 0.98, 0.88, 1], [1.0, 0.97, 0.84, 1], [0.98, 0.72, 0.36, 1],
     [0.7, 0.45, 0.95, 1], [0.86, 0.8, 0.38, 1]),
]


def hexc(c):
    """A colour as "#rrggbb" or "#rrggbbaa"."""
    h = "#" + "".join("%02x" % round(max(0.0, min(1.0, x)) * 255) for x in c[:3])
    if len(c) > 3 and c[3] < 1:
        h += "%02x" % round(c[3] * 255)
    return h


def rect(anchor=(0.5, 0.5), pos=(0, 0), size=(100, 100), pivot=None, stretch=None):
    r = {"type": "RectTransform", "anchorMin": list(anchor), "anchorMax": list(anchor),
         "position": list(pos), "size": list(size)}
    if stretch is not None:
        r["anchorMin"], r["anchorMax"] = list(stretch[0]), list(stretch[1])
    if pivot is not None:
        r["pivot"] = list(pivot)
    return r


def label(text, size=64, color=WHITE, font=None, outline=True, **extra):
    c = {"type": "TextLabel", "text": text, "fontSize": size, "color": color, "outline": outline}
    if font:
        c["font"] = font
    c.update(extra)
    return c


def image(shape_name="rect", color=WHITE, **extra):
    c = {"type": "Image", "shape": shape_name, "color": color}
    c.update(extra)
    return c


def pulse(name, lo=1.0, hi=1.08, length=1.2):
    """A looping breath for things that ask to be tapped."""
    return {"type": "Animator", "clips": [{
        "name": name, "length": length, "loop": True,
        "tracks": [{"property": "scale", "keys": [
            {"t": 0, "v": [lo, lo, 1]}, {"t": length / 2, "v": [hi, hi, 1]},
            {"t": length, "v": [lo, lo, 1]}]}]}]}


# --- the canvas ------------------------------------------------------------------------------


def switch(name, icon, method, active, slashed=False):
    """A settings switch: a round button with its icon. The press must not fire a ball, so the
    button carries the tag "Settings" and its icon is no raycast target."""
    children = [{"name": "Icon", "components": [
        rect(size=(86, 86)), image("icon:" + icon, INK, raycastTarget=False)]}]
    if slashed:
        children.append({"name": "Slash", "transform": tr(rot=(0, 0, 45)), "components": [
            rect(size=(118, 12)), image("rounded", PINK, cornerRadius=6, raycastTarget=False)]})
    o = {
        "name": name,
        "tag": "Settings",
        "components": [
            rect(size=(140, 140)),
            image("circle", [1, 1, 1, 0.92]),
            {"type": "Button", "onClick": [
                {"target": "Canvas", "component": "Settings", "method": method}]},
        ],
        "children": children,
    }
    if not active:
        o["active"] = False
    return o


def level_badge(name, x, color, text_color=WHITE, outline=True):
    return {"name": name, "components": [
        rect(anchor=(0.5, 1), pos=(x, -170), size=(124, 124)),
        image("circle", color),
        label("1" if name == "CurrentLevel" else "2", 62, text_color, outline=outline),
    ]}


def cannon_type():
    """The start screen's entry to the cannon chooser, with the marker of a new design. The
    press must not fire a ball: the button is tagged "Settings" and its drawing is no raycast
    target."""
    return {
        "name": "CannonType",
        "tag": "Settings",
        "components": [rect(anchor=(0, 0), pos=(150, 300), size=(150, 150)),
                       image("circle", [1, 1, 1, 0.92]),
                       {"type": "Button", "onClick": [
                           {"target": "ChooseCannon", "component": "Test",
                            "method": "Cannonclick"}]}],
        "children": [
            {"name": "Barrel", "transform": tr(rot=(0, 0, 30)), "components": [
                rect(pos=(6, 8), size=(92, 40)),
                image("rounded", INK, cornerRadius=20, raycastTarget=False)]},
            {"name": "Wheel", "components": [
                rect(pos=(-14, -24), size=(50, 50)),
                image("circle", GOLD, raycastTarget=False)]},
            {"name": "NewCannon", "active": False,
             "comment": "marks a newly unlocked design",
             "components": [rect(pos=(54, 54), size=(52, 52)),
                            image("circle", PINK, raycastTarget=False),
                            label("!", 40),
                            pulse("Beat", 0.9, 1.25, 0.8)]},
        ],
    }


def reset_button():
    """Erasing the progress takes two presses: this one only asks."""
    b = switch("ResetProgress", "bin", "Show", True)
    b["components"][0]["position"] = [0, -255]
    b["components"][2]["onClick"] = [
        {"target": "Canvas/ResetConfirm", "component": "ActiveToggle", "method": "Show"}]
    return b


def reset_confirm():
    def choice(name, text, colour, x, clicks):
        return {"name": name, "tag": "Settings", "components": [
            rect(pos=(x, -150), size=(340, 150)), image("rounded", colour, cornerRadius=75),
            {"type": "Button", "onClick": clicks}],
            "children": [{"name": "Text", "components": [
                rect(size=(340, 150)), label(text, 76, font=TITLE_FONT)]}]}
    hide = {"target": "Canvas/ResetConfirm", "component": "ActiveToggle", "method": "Hide"}
    return {
        "name": "ResetConfirm",
        "tag": "Settings",
        "active": False,
        "comment": "asks before the whole progress is erased; a press anywhere here fires nothing",
        "components": [rect(stretch=((0, 0), (1, 1)), size=(0, 0)),
                       image("rect", [0.1, 0.08, 0.18, 0.6]), {"type": "ActiveToggle"}],
        "children": [{"name": "Card", "components": [
            rect(size=(860, 560)), image("rounded", WHITE, cornerRadius=48, raycastTarget=False)],
            "children": [
                {"name": "Question", "components": [
                    rect(pos=(0, 150), size=(800, 120)),
                    label("ERASE ALL PROGRESS?", 84, PINK, font=TITLE_FONT, outline=False)]},
                {"name": "Body", "components": [
                    rect(pos=(0, 20), size=(780, 130)),
                    label("Levels, shields, cannons and settings start over.", 40, INK,
                          outline=False)]},
                choice("Keep", "KEEP", SKYBLUE, -190, [hide]),
                choice("Erase", "ERASE", PINK, 190, [
                    {"target": "ChooseCannon", "component": "Test", "method": "DeleteSmth"},
                    hide]),
            ]}],
    }


# A press while a ball flies voids that ball's breaks: the hint teaches a tap, then a wait.
START_HINT = "TAP TO FIRE \u00b7 WAIT FOR YOUR BALL"


def pause_overlay():
    """"PAUSED" over the game while the app is paused (focus lost, minimised, backgrounded)."""
    return {
        "name": "PauseOverlay",
        "comment": "PauseOverlay shows Veil exactly while the engine is paused",
        "components": [rect(stretch=((0, 0), (1, 1)), size=(0, 0)), {"type": "PauseOverlay"}],
        "children": [{"name": "Veil", "active": False, "components": [
            rect(stretch=((0, 0), (1, 1)), size=(0, 0)),
            image("rect", [0.1, 0.08, 0.18, 0.6], raycastTarget=False)],
            "children": [{"name": "PausedText", "components": [
                rect(size=(900, 240)), label("PAUSED", 170, font=TITLE_FONT)]}]}],
    }


def cube_counter():
    """The level's goal, in the same place of the header on every level: the balls still to
    land in the finish cube ("8 BALLS TO GO"). CubeCounter reads the finish cube's count."""
    return {
        "name": "CubeCounter",
        "comment": "reads the finish cube's own count of arrivals",
        "components": [
            rect(anchor=(1, 1), pos=(-195, -62), size=(330, 84)),
            {"type": "CubeCounter", "hideWhile": ["NextLevelButton"]}],
        "children": [{"name": "Pill", "components": [
            rect(size=(330, 84)),
            image("rounded", [0.1, 0.08, 0.18, 0.55], cornerRadius=42, raycastTarget=False),
            label("8 BALLS TO GO", 52, font=TITLE_FONT)]}],
    }


# The level-complete card, in the middle like the game-over card; the next-level button stands
# at its foot.
LEVEL_CARD_Y = -100      # the card's centre, reference pixels from the canvas's centre
LEVEL_CARD_SIZE = (860, 880)
NEXT_BUTTON_Y = LEVEL_CARD_Y - LEVEL_CARD_SIZE[1] / 2 + 150


def level_card():
    """Shown with the next-level button (its LevelCard fills and shows this): the level just
    cleared, the score, the best score. Drawn under the button, which sits at its foot."""
    def text(name, value, y, size, colour, h):
        return {"name": name, "components": [
            rect(pos=(0, y), size=(800, h)),
            label(value, size, colour, font=TITLE_FONT, outline=False)]}
    return {
        "name": "LevelCard",
        "active": False,
        "comment": "LevelCard on the next-level button fills and shows it",
        "components": [
            rect(pos=(0, LEVEL_CARD_Y), size=LEVEL_CARD_SIZE),
            image("rounded", WHITE, cornerRadius=56, raycastTarget=False),
            {"type": "CanvasGroup"}, {"type": "FadeIn", "duration": 0.3}],
        "children": [
            text("Level", "LEVEL 1", 335, 96, INK, 100),
            text("Complete", "COMPLETE!", 228, 84, MINT, 96),
            text("Score", "0", 60, 190, PINK, 210),
            text("Best", "BEST 0", -100, 70, INK, 90),
        ],
    }


def lane_note():
    """A miss told where it happened ("MISS!" at the piece, "TOO EARLY!" at the ball);
    LaneGuide places it over that point, lets it rise and fade."""
    return {"name": "LaneNote", "active": False,
            "components": [rect(anchor=(0, 0), size=(700, 130)),
                           label("MISS!", 104, PINK, font=TITLE_FONT)]}


def hold_hint():
    """Shown by LaneGuide once no piece is left and balls are still needed, while nothing is
    held: holding fires them one after another."""
    return {"name": "HoldHint", "active": False,
            "comment": "the finish: hold to fire the balls still needed",
            "components": [rect(anchor=(0.5, 0.5), pos=(0, -430), size=(900, 240)),
                           pulse("Beat", 0.94, 1.1, 0.7)],
            "children": [
                {"name": "Hold", "components": [
                    rect(pos=(0, 30), size=(900, 170)), label("HOLD!", 160, GOLD, font=TITLE_FONT)]},
                {"name": "Why", "components": [
                    rect(pos=(0, -85), size=(900, 60)),
                    label("KEEP HOLDING TO FIRE THE REST", 44, WHITE)]},
            ]}


def coach():
    """The first-run coach on level 1: a hand under the lit piece's crossing that taps while a
    tap would hit, and a line in the start hint's place (FirstRunCoach hides the hint while it
    shows). Nothing here is a raycast target: a press goes to the lane."""
    def part(name, size, pos, colour, rot=0, radius=20):
        o = {"name": name, "components": [
            rect(pos=pos, size=size), image("rounded", colour, cornerRadius=radius,
                                            raycastTarget=False)]}
        if rot:
            o["transform"] = tr(rot=(0, 0, rot))
        return o
    shapes = [("Finger", (44, 104), (0, 43), 0, 22), ("Palm", (112, 92), (10, -40), 0, 30),
              ("Thumb", (38, 74), (-50, -22), 32, 19), ("Knuckles", (80, 40), (28, 0), 0, 20)]
    hand = [part(n + "Ink", (w + 14, h + 14), pos, INK, rot, r + 7)
            for n, (w, h), pos, rot, r in shapes]
    hand += [part(n, size, pos, WHITE, rot, r) for n, size, pos, rot, r in shapes]
    hand.append(part("Cuff", (96, 30), (10, -92), SKYBLUE, 0, 12))
    return {
        "name": "Coach",
        "comment": "shown once per install, on level 1 until the first break",
        "components": [
            rect(stretch=((0, 0), (1, 1)), size=(0, 0)),
            {"type": "FirstRunCoach", "hand": "Coach/Hand", "line": "Coach/Line",
             "hideWhile": "Menu/StartMenu/Hint"}],
        "children": [
            {"name": "Hand", "components": [rect(anchor=(0, 0), size=(150, 200), pivot=(0.5, 1))],
             "children": hand},
            {"name": "Line", "components": [
                rect(anchor=(0.5, 0.5), pos=(0, -445), size=(900, 64)),
                label(COACH_LINE, 50, WHITE)]},
        ],
    }


COACH_LINE = "TAP WHEN THE HAND TAPS"


def canvas():
    menu = {
        "name": "Menu",
        "children": [
            {
                "name": "StartMenu",
                "children": [
                    # The title block stands in the open lane between the nearest gate and
                    # the cannon, anchored to the middle: the lane's picture stays centred on
                    # a taller screen, and so does this gap.
                    {"name": "Title", "components": [
                        rect(anchor=(0.5, 0.5), pos=(0, -341), size=(1000, 140)),
                        label('<color=#FF6B99>SAL</color><color=#FFC94D>VO</color>', 130,
                              font=TITLE_FONT)]},
                    {"name": "Hint", "components": [
                        rect(anchor=(0.5, 0.5), pos=(0, -445), size=(900, 56)),
                        label(START_HINT, 40, [1, 1, 1, 0.9])]},
                    cannon_type(),
                ],
            },
            {
                "name": "SettingsMenu",
                "comment": "each switch is shown while its state holds and leaves it when tapped",
                "components": [rect(anchor=(1, 1), pos=(-110, -440), size=(160, 340))],
                "children": [
                    switch("Unmute", "sound", "Mute", True),
                    switch("Mute", "sound-off", "unMute", False),
                    switch("VibrOn", "vibration", "VibrOn", True),
                    switch("VibrOff", "vibration", "VibrOff", False, slashed=True),
                ],
            },
        ],
    }
    # Sound switches on top, vibration switches below them.
    for s in menu["children"][1]["children"]:
        s["components"][0]["position"] = [0, 85] if s["name"] in ("Unmute", "Mute") else [0, -85]
    menu["children"][1]["children"].append(reset_button())
    return {
        "name": "Canvas",
        "comment": "portrait, 1080 x 1920 reference pixels; Game, Settings and AdsScr live here",
        "components": [
            {"type": "Canvas", "referenceResolution": [1080, 1920]},
            {"type": "Game"},
            {"type": "Settings"},
            {"type": "AdsScr"},
            {"type": "ButtonShield"},
        ],
        "children": [
            level_badge("CurrentLevel", -330, PINK),
            # The bar counts the pieces broken in this attempt, and says so.
            {"prefab": "Prefabs/ProgressBar", "children": [{"name": "Caption", "components": [
                rect(size=(460, 40)),
                label("PIECES BROKEN", 28, [0.16, 0.14, 0.24, 0.8], outline=False)]}]},
            # The level to come: a quiet white badge with dark text that reads on any sky.
            level_badge("NextLevel", 330, [1, 1, 1, 0.85], [0.36, 0.4, 0.52, 1], outline=False),
            # The score in the header band above the progress bar: lower down it would
            # hide the catch ring and the finish cube at the far end of the lane.
            {"name": "ScoreTextFinal", "components": [
                rect(anchor=(0.5, 1), pos=(0, -62), size=(360, 100)),
                label("0", 92, font=TITLE_FONT)]},
            cube_counter(),
            lane_note(),
            {"name": "StartText", "components": [
                rect(anchor=(0.5, 0.5), pos=(0, -527), size=(960, 96)),
                label("TAP TO START", 72, font=TITLE_FONT),
                pulse("Breathe")]},
            hold_hint(),
            coach(),
            menu,
            shield_button(),
            game_over_panel_instance(),
            reset_confirm(),
            level_card(),
            {
                "name": "NextLevelButton",
                "active": False,
                "components": [
                    rect(pos=(0, NEXT_BUTTON_Y), size=(600, 180)),
                    image("rounded", MINT, cornerRadius=90),
                    {"type": "Button", "onClick": [
                        {"target": "Finish/FinishCube", "component": "CubeScript",
                         "method": "Next"}]},
                    pulse("Breathe", 1.0, 1.05, 1.0),
                    {"type": "LevelCard", "card": "LevelCard"},
                    {"type": "CanvasGroup"}, {"type": "FadeIn", "duration": 0.3},
                ],
                "children": [{"name": "NextLevelText", "components": [
                    rect(size=(600, 180)), label("CONTINUE", 96, font=TITLE_FONT)]}],
            },
            ads_information(),
            pause_overlay(),
        ],
    }


# --- the shield, the revive and the ads information ------------------------------------------
#
# The shield and revive buttons both run the canvas's ButtonShield.Return, which tells them
# apart by the pressed button's name.


def shield_return():
    return {"type": "Button", "onClick": [
        {"target": "Canvas", "component": "ButtonShield", "method": "Return"}]}


def shield_button():
    """The shield button, bottom right, with its stock badge and the "?" that explains it. It
    carries the tag "Settings": pressing it must not fire a ball."""
    return {
        "name": "Shield",
        "tag": "Settings",
        "comment": "the shield button; shown when a shield can be had",
        "active": False,
        "components": [rect(anchor=(1, 0), pos=(-150, 300), size=(150, 150)),
                       image("circle", [1, 1, 1, 0.92]), shield_return(),
                       pulse("Breathe", 1.0, 1.07, 1.1)],
        "children": [
            {"name": "Icon", "components": [
                rect(size=(92, 92)), image("icon:shield", SKYBLUE, raycastTarget=False)]},
            {"name": "ShieldNumber", "components": [
                rect(pos=(52, 52), size=(60, 60)),
                image("circle", PINK, raycastTarget=False)],
             "children": [{"name": "ShieldNumberText", "components": [
                 rect(size=(60, 60)), label("0", 40)]}]},
            {"name": "Info", "tag": "Settings",
             "comment": "opens the ads information",
             "components": [
                 rect(pos=(-58, -56), size=(58, 58)), image("circle", INK),
                 {"type": "Button", "onClick": [
                     {"target": "Canvas", "component": "ButtonShield",
                      "method": "OpenAdsInformation"}]}],
             "children": [{"name": "InfoText", "components": [
                 rect(size=(58, 58)), label("?", 42, outline=False)]}]},
        ],
    }


def revive_button():
    """On the game-over panel: a video icon and "REVIVE"."""
    return {
        "name": "Revive",
        "comment": "watch a video to go on where the attempt stopped",
        "components": [rect(pos=(0, -345), size=(600, 160)),
                       image("rounded", MINT, cornerRadius=80), shield_return(),
                       pulse("Breathe", 1.0, 1.04, 1.0)],
        "children": [
            {"name": "Video", "components": [
                rect(pos=(-190, 0), size=(104, 76)),
                image("rounded", WHITE, cornerRadius=18, raycastTarget=False)],
             "children": [{"name": "Play", "components": [
                 rect(pos=(4, 0), size=(46, 46)),
                 image("icon:play", MINT, raycastTarget=False)]}]},
            {"name": "ReviveText", "components": [
                rect(pos=(50, 0), size=(380, 150)), label("REVIVE", 92, font=TITLE_FONT)]},
        ],
    }


def game_over_panel_instance():
    """The hand-grown panel, with the revive button added and the restart made the quieter
    choice below it."""
    return {
        "prefab": "Prefabs/GameOverPanel",
        # Its look only: the panel shows, and its buttons answer, when they did without it.
        "components": [{"type": "CanvasGroup"}, {"type": "FadeIn", "duration": 0.3}],
        "children": [revive_button(), {
            "name": "Reason", "comment": "why the attempt was lost; LaneGuide writes it",
            "components": [rect(pos=(0, 305), size=(800, 64)),
                           label("", 50, PINK, font=TITLE_FONT, outline=False)]}],
        "overrides": {
            "Caption": {"components": [{"type": "RectTransform", "position": [0, 400]}]},
            "ScoreRecord": {"components": [{"type": "RectTransform", "position": [0, 50]}]},
            "Card": {"components": [{"type": "RectTransform", "position": [0, -80],
                                     "size": [860, 1120]}]},
            "Restart": {"components": [{"type": "RectTransform", "position": [0, -530],
                                        "size": [440, 120]}]},
            # Clear of the caption above it.
            "ScoreResult": {"components": [{"type": "RectTransform", "position": [0, 190],
                                            "size": [800, 160]}]},
            "Restart/RestartText": {"components": [
                {"type": "RectTransform", "size": [420, 110]},
                {"type": "TextLabel", "fontSize": 68}]},
        },
    }


def ads_information():
    """What the shield video and the revive are; a tap anywhere or on the cross closes it. Every
    part carries the tag "Settings", so no tap here fires a ball."""
    close = {"target": "Canvas", "component": "ButtonShield", "method": "CloseAdsInformation"}
    return {
        "name": "AdsInformation",
        "tag": "Settings",
        "active": False,
        "components": [rect(stretch=((0, 0), (1, 1)), size=(0, 0)),
                       image("rect", [0.1, 0.08, 0.18, 0.6]),
                       {"type": "Button", "onClick": [close]}],
        "children": [{"name": "Card", "tag": "Settings", "components": [
            rect(size=(860, 640)), image("rounded", WHITE, cornerRadius=48)],
            "children": [
                {"name": "Caption", "components": [
                    rect(pos=(0, 210), size=(800, 120)),
                    label("FREE SHIELD", 90, PINK, font=TITLE_FONT, outline=False)]},
                {"name": "Body", "components": [
                    rect(pos=(0, 20), size=(760, 220)),
                    label("Watch a short video and your next ball breaks the ring "
                          "instead of coming back.", 40, INK, outline=False)]},
                {"name": "Revive", "components": [
                    rect(pos=(0, -170), size=(760, 150)),
                    label("After a miss, watch one to REVIVE and go on where you stopped. "
                          "Shields you have earned are used first.", 34,
                          [0.36, 0.4, 0.52, 1], outline=False)]},
                {"name": "Close", "tag": "Settings", "components": [
                    rect(anchor=(1, 1), pos=(-60, -60), size=(84, 84)),
                    image("circle", [0.93, 0.93, 0.96, 1]),
                    {"type": "Button", "onClick": [close]}],
                 "children": [{"name": "Cross", "components": [
                     rect(size=(44, 44)), image("icon:close", INK, raycastTarget=False)]}]},
            ]}],
    }


def game_over_panel():
    return {
        "name": "Panel",
        "comment": "the game-over panel; before the first failure of a run it is only shrunk",
        "components": [rect(stretch=((0, 0), (1, 1)), size=(0, 0)),
                       image("rect", [0.1, 0.08, 0.18, 0.55])],
        "children": [
            {"name": "Card", "components": [rect(size=(860, 700)),
                                            image("rounded", WHITE, cornerRadius=56)]},
            {"name": "ScoreResult", "components": [
                rect(pos=(0, 120), size=(800, 200)),
                label("0", 170, PINK, font=TITLE_FONT, outline=False)]},
            {"name": "ScoreRecord", "components": [
                rect(pos=(0, -60), size=(800, 100)),
                label("BEST", 70, INK, font=TITLE_FONT, outline=False)]},
        ],
    }


def progress_bar():
    return {
        "name": "ProgressBar",
        "comment": "the pieces broken in this attempt; Bar grows from the left",
        "components": [rect(anchor=(0.5, 1), pos=(0, -170), size=(460, 40)),
                       image("rounded", [1, 1, 1, 0.45], cornerRadius=20)],
        "children": [{"name": "Bar", "transform": tr(scale=(0, 1, 1)), "components": [
            rect(anchor=(0, 0.5), pos=(0, 0), size=(460, 40), pivot=(0, 0.5)),
            image("rounded", PINK, cornerRadius=20)]}],
    }


# --- floating texts --------------------------------------------------------------------------
#
# All three kinds share one column (FloatStack): a combo bonus shows "COMBO!", then the
# multiplier, then the points, each in the slot below the one before, and a text spawned while
# others still show goes below them. The texts rise alike, and no scale punch makes a text
# taller than its slot, so none ever covers another.

# Six slots, two whole bonuses, fit between the header and the shield button, and beside the
# cube counter.
TEXT_POS = (0, 200)   # the top slot
TEXT_SLOT = 150       # reference pixels from one slot to the next
TEXT_HEIGHT = 136     # every text's rect; its largest scale keeps it inside its slot
TEXT_WIDTH = 560      # the widest text, "+12100" or "COMBO!", with room to spare
TEXT_RISE = 50
TEXT_LIFE = 1.0


def floating(name, component, element, text, size, color, scales):
    assert max(sc for _, sc in scales) * TEXT_HEIGHT < TEXT_SLOT
    length = TEXT_LIFE
    return {
        "name": name,
        "components": [
            rect(pos=TEXT_POS, size=(TEXT_WIDTH, TEXT_HEIGHT)),
            {"type": component, "animator": ""},
            {"type": "FloatStack", "spacing": TEXT_SLOT, "rise": TEXT_RISE, "riseTime": length,
             "slots": 6},
            {"type": "Animator", "clips": [{
                "name": name, "length": length,
                "tracks": [
                    {"property": "scale", "keys": [{"t": t, "v": [sc, sc, 1]} for t, sc in scales]},
                    {"property": "alpha", "keys": [{"t": 0, "v": 1}, {"t": length * 0.65, "v": 1},
                                                   {"t": length, "v": 0}]},
                ]}]},
            dict({"type": element, "text": text, "fontSize": size, "color": color,
                  "outline": True, "font": TITLE_FONT}),
        ],
    }


def pop_up_text():
    return floating("PopUpParent3", "PopUpText", "Text", "+0", 100, GOLD,
                    [(0, 0.5), (0.15, 1.08), (0.3, 1.0)])


def combo_text():
    return floating("ComboTextParent", "ComboText", "TextLabel",
                    '<color=#FF6B99>COMBO</color><color=#FFC94D>!</color>', 112, WHITE,
                    [(0, 0.3), (0.18, 1.1), (0.35, 1.0)])


def x_text():
    return floating("XTextParent", "ComboText", "TextLabel", "x2", 118, [0.45, 0.85, 1.0, 1],
                    [(0, 0.4), (0.2, 1.1), (0.35, 1.0)])


# --- the 3D layout ---------------------------------------------------------------------------


def main_camera():
    return {
        "name": "Main Camera",
        "comment": "high behind the cannon with a long lens: the gates fill the upper two "
                   "thirds of a portrait screen, the cannon stands in the lowest third",
        "transform": tr(pos=(0, 24, -62), rot=(25, 0, 0)),
        "components": [{"type": "Camera", "fov": 32, "widthAspect": 9 / 16, "farClip": 400,
                        "fogStart": 100, "fogEnd": 270, "background": THEMES[0][2],
                        "skyTop": THEMES[0][3]}],
    }


def plane():
    sx, _, sz = PLANE_SCALE
    d, h = PEDESTAL
    # The pedestal is a child of the scaled floor: undo the floor's scale.
    local_z = (CUBE_POS[2] - PLANE_POS[2]) / sz
    return {
        "name": "Plane",
        "tag": "plane",
        "comment": "the floor; its collider is off except while a failure's spheres fall",
        "transform": tr(pos=PLANE_POS, scale=PLANE_SCALE),
        "components": [
            {"type": "MeshRenderer", "mesh": "plane", "color": THEMES[0][0]},
            {"type": "MeshCollider", "mesh": "plane", "enabled": False},
        ],
        "children": [{
            "name": "Cylinder",
            "comment": "the pedestal under the finish cube; its collider waits for the 7th ball",
            "transform": tr(pos=(0, h / 2, local_z), scale=(d / sx, h / 2, d / sz)),
            "components": [
                {"type": "MeshRenderer", "mesh": "cylinder", "color": [0.97, 0.96, 0.99, 1]},
                {"type": "MeshCollider", "mesh": "cylinder"},
            ],
        }],
    }


def scenery():
    kids = [
        shape("Lane", "box", THEMES[0][1], pos=(0, 0.01, -8), scale=(5.5, 0.02, 66),
              castShadows=False),
        shape("EdgeL", "box", WHITE, pos=(-2.95, 0.04, -8), scale=(0.4, 0.08, 66)),
        shape("EdgeR", "box", WHITE, pos=(2.95, 0.04, -8), scale=(0.4, 0.08, 66)),
        shape("Dais", "cylinder", WHITE, pos=(0, 0.06, CUBE_POS[2]), scale=(7, 0.06, 7)),
    ]
    trees = []
    for i, z in enumerate((-28, -16, -4, 8, 20, 32)):
        for side in (-1, 1):
            x = side * (9.5 + 1.5 * ((i + (side > 0)) % 2))
            s = 1.0 + 0.25 * ((i * 7 + side) % 3)
            trees.append({
                "name": "Tree%d%s" % (i + 1, "L" if side < 0 else "R"),
                "transform": tr(pos=(x, 0, z)),
                "children": [
                    shape("Trunk", "cylinder", [0.62, 0.46, 0.36, 1], pos=(0, 0.9 * s, 0),
                          scale=(0.45 * s, 0.9 * s, 0.45 * s)),
                    shape("Crown", "sphere", THEMES[0][5], pos=(0, 2.6 * s, 0),
                          scale=(2.6 * s, 2.4 * s, 2.6 * s)),
                ],
            })
    hills = [
        shape("HillL", "sphere", [0.8, 0.9, 0.98, 1], pos=(-70, -10, 170), scale=(120, 50, 50),
              castShadows=False),
        shape("HillR", "sphere", [0.86, 0.92, 1.0, 1], pos=(80, -12, 190), scale=(140, 60, 50),
              castShadows=False),
    ]
    return {"name": "Scenery", "comment": "decoration only: nothing here collides",
            "children": kids + trees + hills}


def crystal_shards():
    shards = []
    colours = [[0.55, 0.9, 1.0, 0.92], [0.8, 0.62, 1.0, 0.92], [1.0, 0.62, 0.82, 0.92]]
    k = 0
    for ix in (-1, 1):
        for iy in (-1, 1):
            for iz in (-1, 1):
                shards.append({
                    "name": "Shard%d" % (k + 1),
                    "transform": tr(pos=(ix * 0.42, iy * 0.42, iz * 0.42),
                                    scale=(0.8, 0.8, 0.8)),
                    "components": [
                        {"type": "MeshRenderer", "mesh": "box", "color": colours[k % 3]},
                        {"type": "BoxCollider"},
                        {"type": "Rigidbody", "mass": 0.3, "kinematic": True},
                    ],
                })
                k += 1
    return shards


def finish(crystal):
    cube = CUBE_SIZE
    big = cube * 1.22
    cryst_components = [{"type": "Crystal", "cr": "Cryst"}] if crystal else []
    return {
        "name": "Finish",
        "comment": "the finish cube with its flash, the crystal that replaces it, the particles",
        "transform": tr(pos=CUBE_POS),
        "children": [
            {
                "name": "FinishCube",
                "tag": CUBE_TRIGGER_TAG,
                "transform": tr(scale=(cube, cube, cube)),
                "components": [
                    {"type": "MeshRenderer", "mesh": "box", "color": THEMES[0][4]},
                    {"type": "MeshCollider", "mesh": "box", "isTrigger": True, "enabled": False,
                     "comment": "off until the crate around the cube breaks"},
                    {"type": "CubeScript", "animator1": "FinishCube", "part": "Confetti"},
                    {"type": "Animator", "clips": [{
                        "name": "Finishing", "length": 1.2,
                        "tracks": [
                            {"property": "rotation", "keys": [
                                {"t": 0, "v": [0, 0, 0]}, {"t": 1.2, "v": [0, 540, 0]}]},
                            {"property": "scale", "keys": [
                                {"t": 0, "v": [cube, cube, cube]},
                                {"t": 0.35, "v": [big, big, big]},
                                {"t": 0.8, "v": [cube * 1.1, cube * 1.1, cube * 1.1]},
                                {"t": 1.2, "v": [0.05, 0.05, 0.05]}]},
                        ],
                        "events": [{"t": 1.2, "method": "Finish", "component": "CubeScript"}],
                    }]},
                ],
            },
            {
                "name": "CubeIlusion",
                "comment": "the flash at every arrival",
                "transform": tr(scale=(cube * 1.12, cube * 1.12, cube * 1.12)),
                "components": [{"type": "MeshRenderer", "mesh": "box", "color": [1, 1, 1, 0.6],
                                "unlit": True, "castShadows": False}],
            },
            {
                "name": "Cryst",
                "comment": "shown when the cube has vanished; it shatters as it appears",
                "transform": tr(rot=(35.26, 45, 0)),
                "components": cryst_components,
                "children": crystal_shards(),
            },
            {
                "name": "Confetti",
                "transform": tr(pos=(0, 1.2, 0)),
                "components": [{
                    "type": "ParticleSystem", "burst": 140, "lifetime": 2.2, "speed": 11,
                    "size": 0.32, "gravity": 7,
                    "colors": [PINK, GOLD, SKYBLUE, MINT, [0.75, 0.55, 1.0, 1]],
                }],
            },
        ],
    }


# --- marks on the lane -----------------------------------------------------------------------


def shield_mark():
    """A bubble and a ring on the cannon while a shield is ready; ShieldMark shows them from
    the moment a shield is pending until the ball it protects leaves."""
    aura, ring = [0.35, 0.85, 1.0, 0.28], [0.55, 0.95, 1.0, 0.8]
    return {
        "name": "ShieldMark",
        "comment": "follows the cannon; the ball that leaves with the shield takes its own aura",
        "components": [{"type": "ShieldMark", "mark": "Mark", "offset": [0, 0.1, 0.2]}],
        "children": [{"name": "Mark", "active": False, "children": [
            shape("Bubble", "sphere", aura, scale=(3.2, 3.0, 3.6), unlit=True,
                  castShadows=False),
            shape("Ring", "torus", ring, pos=(0, -1.2, 0), scale=(3.7, 3.7, 3.7), inner=0.88,
                  unlit=True, castShadows=False),
            shape("Badge", "torus", ring, pos=(0, 0.2, 1.4), rot=(90, 0, 0),
                  scale=(1.5, 1.5, 1.5), inner=0.8, unlit=True, castShadows=False),
        ]}],
    }


def lane_guide():
    """The strike mark on the lane where the lit piece will cross the ball's line; LaneGuide
    moves it there and gives it the piece's colour, and also shows the canvas's LaneNote,
    HoldHint and the panel's Reason line."""
    return {
        "name": "LaneGuide",
        "comment": "presentation only: reads the pieces, the cannon and the ball",
        "components": [{"type": "LaneGuide", "mark": "Mark", "sight": "Mark/Sight"}],
        "children": [{"name": "Mark", "active": False, "children": [
            shape("Bar", "box", [1, 1, 1, 0.5], scale=(5.1, 0.03, 0.55), unlit=True,
                  castShadows=False),
            shape("Ring", "torus", [1, 1, 1, 0.95], pos=(0, 0.01, 0), scale=(2.4, 2.4, 2.4),
                  inner=0.72, unlit=True, castShadows=False),
            # Faces the cannon at the crossing: the lit block passes through it.
            shape("Sight", "torus", [1, 1, 1, 0.7], rot=(90, 0, 0), scale=(2.6, 2.6, 2.6),
                  inner=0.86, unlit=True, castShadows=False),
        ]}],
    }


# --- scenes ----------------------------------------------------------------------------------


def colour_of(obj_path, colour):
    return {obj_path: {"components": [{"type": "MeshRenderer", "color": colour}]}}


def chooser():
    """The cannon chooser, before the level's own objects: its components create the level's
    cannon and bind the chooser's canvas, which follows it."""
    return [
        {"prefab": "Prefabs/ChooseCannon", "components": [
            {"type": "ChooseCannon", "canvascannon": "CanvasCannon", "canvas": "Canvas"},
            {"type": "CannonButtonBlock", "choosebutton": "CanvasCannon/ChooseButton",
             "infotext": "CanvasCannon/InfoText"}]},
        {"prefab": "Prefabs/CanvasCannon"},
    ]


def scene(n, extra):
    floor, lane, horizon, top, cube, crown = THEMES[(n - 1) % len(THEMES)]
    tree_overrides = {}
    for i in range(6):
        for side in "LR":
            tree_overrides.update(colour_of("Tree%d%s/Crown" % (i + 1, side), crown))
    objects = [
        {"prefab": "Prefabs/MainCamera",
         "components": [{"type": "Camera", "background": horizon, "skyTop": top}]},
        {"prefab": "Prefabs/Plane", "components": [{"type": "MeshRenderer", "color": floor}]},
        {"prefab": "Prefabs/Scenery", "overrides": dict(colour_of("Lane", lane), **tree_overrides)},
        {"prefab": "Prefabs/Finish", "overrides": colour_of("FinishCube", cube)},
        {"prefab": "Prefabs/Canvas"},
    ] + chooser() + [{"prefab": "Prefabs/ShieldMark"}, {"prefab": "Prefabs/LaneGuide"}]
    return {
        "comment": "Level %d (build index %d). Written by tools/make_levels.py: edit the tool, "
                   "or the level's own objects in content/levels/Level%d.json." % (n, n - 1, n),
        "objects": objects + extra,
    }


def read_level_objects(n):
    path = os.path.join(CONTENT, "levels", "Level%d.json" % n)
    if not os.path.exists(path):
        return []
    try:
        with open(path) as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        raise SystemExit("content/levels/Level%d.json: not read: %s" % (n, e))
    if not isinstance(doc, list) or not all(isinstance(o, dict) for o in doc):
        raise SystemExit("content/levels/Level%d.json: expected a JSON array of object "
                         "definitions" % n)
    return doc


def outputs():
    crystal = os.path.exists(os.path.join(ROOT, "targets", "crystal.h"))
    out = {
        "build.json": ["scenes/Level%d.json" % n for n in range(1, LEVELS + 1)],
        "Prefabs/Canvas.json": canvas(),
        "Prefabs/MainCamera.json": main_camera(),
        "Prefabs/Plane.json": plane(),
        "Prefabs/Scenery.json": scenery(),
        "Prefabs/Finish.json": finish(crystal),
        "Prefabs/PopUpParent3.json": pop_up_text(),
        "Prefabs/ComboTextParent.json": combo_text(),
        "Prefabs/XTextParent.json": x_text(),
        "Prefabs/ShieldMark.json": shield_mark(),
        "Prefabs/LaneGuide.json": lane_guide(),
    }
    for n in range(1, LEVELS + 1):
        out["scenes/Level%d.json" % n] = scene(n, read_level_objects(n))
    return out


# Written once; other content grows them afterwards.
SEEDS = {
    "Prefabs/GameOverPanel.json": game_over_panel,
    "Prefabs/ProgressBar.json": progress_bar,
}


def compact(v, indent=0):
    """JSON with objects one key a line and short arrays of plain values on one line."""
    pad = " " * indent
    if isinstance(v, dict):
        if not v:
            return "{}"
        flat = all(not isinstance(x, (dict, list)) or
                   (isinstance(x, list) and all(not isinstance(y, (dict, list)) for y in x))
                   for x in v.values())
        one = "{" + ", ".join('"%s": %s' % (k, compact(x)) for k, x in v.items()) + "}"
        if flat and len(one) + indent <= 96:
            return one
        items = ['%s "%s": %s' % (pad, k, compact(x, indent + 1)) for k, x in v.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(v, list):
        if all(not isinstance(x, (dict, list)) for x in v) and len(v) <= 8:
            return "[" + ", ".join(compact(x) for x in v) + "]"
        if not v:
            return "[]"
        items = [pad + " " + compact(x, indent + 1) for x in v]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    if isinstance(v, float):
        v = round(v, 4)
        if v == int(v):
            return "%d.0" % v if abs(v) < 1e15 else json.dumps(v)
    return json.dumps(v)


COLOUR_KEYS = ("color", "background", "skyTop", "pressedTint", "disabledTint")


def hex_colours(v):
    """Colour fields written as hex text, which reads better in the files."""
    def is_colour(x):
        return isinstance(x, list) and len(x) in (3, 4) and all(
            isinstance(n, (int, float)) for n in x)
    if isinstance(v, dict):
        out = {}
        for k, x in v.items():
            if k in COLOUR_KEYS and is_colour(x):
                out[k] = hexc(x)
            elif k == "colors" and isinstance(x, list) and all(is_colour(c) for c in x):
                out[k] = [hexc(c) for c in x]
            else:
                out[k] = hex_colours(x)
        return out
    if isinstance(v, list):
        return [hex_colours(x) for x in v]
    return v


def text_of(doc):
    return compact(hex_colours(doc)) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="fail when a file would change")
    args = ap.parse_args()
    files = {rel: text_of(doc) for rel, doc in outputs().items()}
    files.update(make_cannons.files())
    for rel, make in SEEDS.items():
        if not os.path.exists(os.path.join(CONTENT, rel)):
            files[rel] = text_of(make())
    return write_or_check(CONTENT, files, args.check)


if __name__ == "__main__":
    sys.exit(main())
