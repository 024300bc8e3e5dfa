#!/usr/bin/env python3
"""Writes the shooting content: the ball and aura templates (the cannon designs come from
tools/make_cannons.py), the gate, crate and catch ring templates, and the gameplay objects of every level (content/levels/LevelN.json, which
tools/make_levels.py appends to each level's scene): levels 1 to 3 by hand, 4 to 100 along
one difficulty curve from a fixed seed per level.

    python3 tools/make_gates.py            # writes into content/
    python3 tools/make_gates.py --check    # fails when a written file would change
    python3 tools/make_gates.py --summary  # the generated levels' gates and speeds

Geometry (metres, +z away from the cannon, +y up): the cannon stands at (0, 3, -35) and fires
along +z at 45 m/s, so every ball flies the line x = 0, y = 3. A gate turns about its own y
axis, which points along +z; the target block on its rim crosses the line once a turn. The
block's angle theta is measured in the gate's disc so that the block sits at
hub + (R cos theta, R sin theta, 0); a positive rotator speed raises theta.
"""

import argparse
import json
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from content_files import (  # noqa: E402
    BALL_SPEED, CANNON_POS, CONTENT, DARK, FPS, GOLD, METAL, ROOT, STONE, WOOD, WOOD_DARK,
    shape, tr, write_or_check)


LINE_Y = 3.0

ARM = 2.6  # hub to block centre
BLOCK = (1.7, 0.9, 1.7)  # the block in the gate's frame: across, along the spin axis, across
TRIGGER = (1.9, 1.2, 1.9)

CRATE_Z = 16.0
RING_Z = 22.0


PALETTE = [
    [0.42, 0.85, 0.32, 1],  # green
    [0.2, 0.76, 0.85, 1],  # teal
    [1.0, 0.6, 0.18, 1],  # orange
    [0.95, 0.36, 0.6, 1],  # pink
    [0.98, 0.85, 0.25, 1],  # yellow
    [0.6, 0.45, 0.95, 1],  # violet
]


# --- rotations, the engine's way: Euler angles apply z, then x, then y -----------------------


def q_axis(ax, deg):
    n = math.sqrt(sum(a * a for a in ax))
    h = math.radians(deg) / 2
    s = math.sin(h)
    return (math.cos(h), ax[0] / n * s, ax[1] / n * s, ax[2] / n * s)


def q_mul(a, b):
    w, x, y, z = a
    W, X, Y, Z = b
    return (
        w * W - x * X - y * Y - z * Z,
        w * X + x * W + y * Z - z * Y,
        w * Y - x * Z + y * W + z * X,
        w * Z + x * Y - y * X + z * W,
    )


def q_euler(e):
    return q_mul(q_mul(q_axis((0, 1, 0), e[1]), q_axis((1, 0, 0), e[0])), q_axis((0, 0, 1), e[2]))


def to_euler(q):
    w, x, y, z = q
    m12 = 2 * (y * z - w * x)
    sx = max(-1.0, min(1.0, -m12))
    ex = math.asin(sx)
    if abs(sx) < 0.9999:
        ey = math.atan2(2 * (x * z + w * y), 1 - 2 * (x * x + y * y))
        ez = math.atan2(2 * (x * y + w * z), 1 - 2 * (x * x + z * z))
    else:
        ey = math.atan2(-2 * (x * z - w * y), 1 - 2 * (y * y + z * z))
        ez = 0.0
    return [round(math.degrees(a), 4) for a in (ex, ey, ez)]


def gate_rotation(theta):
    """Euler angles of a gate whose spin axis points along +z, turned by theta about it."""
    return to_euler(q_mul(q_axis((1, 0, 0), 90), q_axis((0, 1, 0), theta)))


# --- templates -----------------------------------------------------------------------------


def cannon_ball():
    return {
        "name": "CannonBall",
        "tag": "ball",
        "transform": tr(scale=(0.45, 0.45, 0.45)),
        "components": [
            {"type": "Rigidbody", "mass": 1, "gravity": False},
            {"type": "SphereCollider", "radius": 0.5},
            {"type": "MeshRenderer", "mesh": "sphere", "color": [0.5, 0.5, 0.52, 1]},
            {"type": "BallTrail", "trail": "Trail"},
        ],
        "children": [{
            "name": "Trail",
            "comment": "the streak behind the ball (in the ball's units); out once a press in "
                       "flight has voided the ball's breaks",
            "transform": tr(),
            "children": [
                shape("Streak", "sphere", [1.0, 0.56, 0.16, 0.6], pos=(0, 0, -4.2),
                      scale=(0.9, 0.9, 7.0), unlit=True, castShadows=False),
                shape("Core", "sphere", [1.0, 0.9, 0.5, 0.85], pos=(0, 0, -2.9),
                      scale=(0.48, 0.48, 4.0), unlit=True, castShadows=False),
            ],
        }],
    }


def aura():
    return {
        "name": "Aura",
        "comment": "the marker that rides with a shielded ball; drawn only, it collides with nothing",
        "transform": tr(scale=(0.95, 0.95, 0.95)),
        "components": [
            {
                "type": "MeshRenderer",
                "mesh": "sphere",
                "color": [0.35, 0.85, 1.0, 0.35],
                "unlit": True,
                "castShadows": False,
            }
        ],
        "children": [
            shape(
                "Halo", "torus", [0.55, 0.95, 1.0, 0.7], rot=(90, 0, 0), scale=(1.35, 1.35, 1.35),
                inner=0.82, unlit=True, castShadows=False,
            )
        ],
    }


def gate(turning):
    """A gate: the piece is the gate itself (its `obj`), turning about its own y axis."""
    bx = ARM
    parts = []
    for i, (dx, dz) in enumerate(((-1, -1), (1, -1), (-1, 1), (1, 1))):
        parts.append({
            "name": "Part%d" % (i + 1),
            "active": False,
            "transform": tr(pos=(bx + dx * BLOCK[0] / 4, 0, dz * BLOCK[2] / 4),
                            scale=(BLOCK[0] / 2 - 0.04, BLOCK[1] - 0.05, BLOCK[2] / 2 - 0.04)),
            "components": [{"type": "MeshRenderer", "mesh": "box", "color": PALETTE[0]}],
        })
    return {
        "name": "Gate",
        "comment": "its direct children without a rigid body vanish at the break; the fragments fly",
        "transform": tr(rot=gate_rotation(0)),
        "components": [
            {"type": "Rigidbody", "kinematic": True, "gravity": False},
            {
                "type": "Green",
                "obj": "",
                "s": "",
                "maxForce": 900,
                "radius": 0,
                "c": 1,
                "circleparts": ["Part1", "Part2", "Part3", "Part4"],
            },
            turning,
            {"type": "AudioSource", "clip": "break"},
            {"type": "Sound"},
            {"type": "ArmedLook", "trigger": "Trigger", "looks": ["Block"], "glow": "Glow"},
        ],
        "children": [
            {
                "name": "Trigger",
                "comment": "off until the previous piece opens it by this object's tag",
                "transform": tr(pos=(bx, 0, 0), scale=TRIGGER),
                "components": [
                    {"type": "MeshCollider", "mesh": "box", "isTrigger": True, "enabled": False}
                ],
            },
            shape("Block", "box", PALETTE[0], pos=(bx, 0, 0), scale=BLOCK),
            shape("Glow", "box", [1.0, 0.96, 0.78, 0.38], pos=(bx, 0, 0),
                  scale=tuple(v + 0.45 for v in BLOCK), active=False, unlit=True,
                  castShadows=False),
            shape("Stud", "sphere", [1, 1, 1, 1], pos=(bx, -0.5, 0), scale=(0.5, 0.2, 0.5)),
            shape("Arm", "box", METAL, pos=(bx / 2, 0, 0), scale=(bx, 0.3, 0.35)),
            shape("Counter", "box", METAL, pos=(-0.75, 0, 0), scale=(0.7, 0.45, 0.7)),
            shape("Hub", "cylinder", DARK, scale=(0.95, 0.4, 0.95)),
            shape("Cap", "sphere", GOLD, pos=(0, -0.4, 0), scale=(0.5, 0.3, 0.5)),
        ]
        + parts,
    }


def crate():
    """Planks around the finish cube; its break opens the cube's trigger."""
    s = 3.2  # outer size
    t = 0.22  # plank thickness
    planks = []
    for name, pos, scale in (
        ("Front", (0, 0, -s / 2), (s, s, t)),
        ("Back", (0, 0, s / 2), (s, s, t)),
        ("Left", (-s / 2, 0, 0), (t, s, s)),
        ("Right", (s / 2, 0, 0), (t, s, s)),
        ("Top", (0, s / 2, 0), (s, t, s)),
    ):
        planks.append(shape(name, "box", [WOOD[0], WOOD[1], WOOD[2], 0.55], pos=pos, scale=scale))
    braces = [
        shape("BraceA", "box", WOOD_DARK, pos=(0, 0, -s / 2 - 0.05), rot=(0, 0, 45),
              scale=(s * 1.3, 0.3, 0.12)),
        shape("BraceB", "box", WOOD_DARK, pos=(0, 0, -s / 2 - 0.05), rot=(0, 0, -45),
              scale=(s * 1.3, 0.3, 0.12)),
    ]
    parts = []
    k = 0
    for ix in (-1, 1):
        for iy in (-1, 1):
            k += 1
            parts.append({
                "name": "Shard%d" % k,
                "active": False,
                "transform": tr(pos=(ix * s / 4, iy * s / 4, -s / 2), scale=(s / 2 - 0.1, s / 2 - 0.1, t)),
                "components": [{"type": "MeshRenderer", "mesh": "box", "color": WOOD}],
            })
    for ix in (-1, 1):
        k += 1
        parts.append({
            "name": "Shard%d" % k,
            "active": False,
            "transform": tr(pos=(ix * s / 2, 0, 0), rot=(0, 0, 90 * ix), scale=(s - 0.2, t, s / 2)),
            "components": [{"type": "MeshRenderer", "mesh": "box", "color": WOOD_DARK}],
        })
    return {
        "name": "Crate",
        "transform": tr(pos=(0, LINE_Y, CRATE_Z)),
        "components": [
            {"type": "Rigidbody", "kinematic": True, "gravity": False},
            {
                "type": "Green",
                "obj": "",
                "s": "",
                "maxForce": 700,
                "radius": 0,
                "c": 1,
                "str": CUBE_TRIGGER_TAG,
                "circleparts": ["Shard%d" % i for i in range(1, k + 1)],
            },
            {"type": "AudioSource", "clip": "break"},
            {"type": "Sound"},
            {"type": "ArmedLook", "trigger": "Trigger", "dim": 0.4,
             "looks": ["Front", "Back", "Left", "Right", "Top", "BraceA", "BraceB"]},
        ],
        "children": [
            {
                "name": "Trigger",
                "comment": "off until the last gate opens it",
                "transform": tr(pos=(0, 0, -s / 2), scale=(s, s, 0.8)),
                "components": [
                    {"type": "MeshCollider", "mesh": "box", "isTrigger": True, "enabled": False}
                ],
            },
        ]
        + planks
        + braces
        + parts,
    }


def catch_ring():
    pieces = []
    for i in range(4):
        pieces.append(shape("Piece%d" % (i + 1), "torus", GOLD, rot=(90, 0, 90 * i + 45),
                            scale=(4.4, 4.4, 4.4), active=False, inner=0.78, arc=86))
    return {
        "name": "CatchRing",
        "comment": "a ball that broke something leaves at Front; a shielded ball that broke the "
                   "ring flies on and leaves at Back",
        "transform": tr(pos=(0, LINE_Y, RING_Z)),
        "components": [
            {"type": "Rigidbody", "kinematic": True, "gravity": False},
            {
                "type": "Test1",
                "s": "",
                "obj": "Model",
                "circleparts": ["Model/Piece%d" % (i + 1) for i in range(4)],
                "maxForce": 900,
                "radius": 0,
                "c": 0,
            },
            {"type": "AudioSource", "clip": "ring"},
            {"type": "Sound"},
            ring_regrow(),
        ],
        "children": [
            {
                "name": "Front",
                "transform": tr(),
                "components": [{"type": "BoxCollider", "isTrigger": True, "size": [5, 5, 0.8]}],
            },
            {
                "name": "Back",
                "transform": tr(pos=(0, 0, 3)),
                "components": [{"type": "BoxCollider", "isTrigger": True, "size": [5, 5, 0.8]}],
            },
            {
                "name": "Model",
                "transform": tr(),
                "children": [
                    shape("Hoop", "torus", GOLD, rot=(90, 0, 0), scale=(4.4, 4.4, 4.4),
                          inner=0.78),
                    shape("Glow", "torus", [1, 0.95, 0.6, 0.45], rot=(90, 0, 0),
                          scale=(3.9, 3.9, 3.9), inner=0.93, unlit=True, castShadows=False),
                ]
                + pieces,
            },
            shape("Post", "cylinder", METAL, pos=(0, -2.55, 0.1), scale=(0.35, 0.2, 0.35)),
            shape("Foot", "cylinder", STONE, pos=(0, -2.9, 0.1), scale=(1.4, 0.1, 1.4)),
        ],
    }


# --- levels --------------------------------------------------------------------------------

# Where the hub stands beside the line, and the block angle at which it crosses it.
HUBS = {
    "up": ((0, ARM), -90.0),
    "down": ((0, -ARM), 90.0),
    "left": ((-ARM, 0), 0.0),
    "right": ((ARM, 0), 180.0),
}


def ball_frames(z):
    """Frames from the shot to the ball's arrival at z."""
    return (z - CANNON_POS[2]) / BALL_SPEED * FPS


class Gate:
    def __init__(self, z, hub, speed, kind="Rotator", lo=None, hi=None, lead=None, phase=None,
                 turn=None):
        self.z, self.hub, self.speed, self.kind = z, hub, speed, kind
        self.lo, self.hi = lo, hi
        # turn: the speed the game turns it at, when the level index tames `speed`.
        self.turn = speed if turn is None else turn
        # lead: frames after the level's first frame at which a ball fired then meets this
        # block (so gates with leads that follow the ball line up into a combo); phase: the
        # block angle at the start instead.
        self.lead, self.phase = lead, phase

    def theta0(self):
        line = HUBS[self.hub][1]
        if self.phase is not None:
            return self.phase
        # Block at the line when the ball, fired at frame `lead`, arrives.
        n = self.lead + ball_frames(self.z)
        return (line - self.turn * n) % 360.0

    def turning(self):
        if self.kind == "Rotator":
            return {"type": "Rotator", "speed": self.speed}
        return {"type": self.kind, "speed": self.speed, "min": self.lo, "max": self.hi}


TEMPLATE_OF = {"Rotator": "Prefabs/Gate", "RotatorAc": "Prefabs/GateSwing",
               "RotatorAc1": "Prefabs/GateDrift"}

LEVELS = {
    # Level 1: three slow gates in step: a ball fired at the right moment breaks all three.
    1: [
        Gate(-18, "up", 2.0, lead=60),
        Gate(-8, "up", 2.0, lead=60),
        Gate(2, "up", 2.0, lead=60),
    ],
    # Level 2: four gates, both directions, faster; two pairs line up.
    2: [
        Gate(-18, "up", 2.5, lead=50),
        Gate(-11, "left", -2.5, lead=50),
        Gate(-3, "up", 3.0, lead=130),
        Gate(5, "right", 3.0, lead=130),
    ],
    # Level 3: five gates, two of them swinging their speed.
    3: [
        Gate(-19, "up", 3.0, lead=40),
        Gate(-12, "right", 2.0, kind="RotatorAc", lo=1.0, hi=4.0, phase=200),
        Gate(-5, "up", -3.5, phase=30),
        Gate(2, "left", 1.5, kind="RotatorAc1", lo=1.0, hi=3.5, phase=120),
        Gate(9, "down", 4.0, phase=300),
    ],
}


def restore_after_revive():
    """A revived attempt's broken pieces are this object's first children: hidden again."""
    return {"type": "Return1"}


def ring_regrow():
    """The ring's model grows back after a shielded ball breaks it."""
    return {"type": "RingRegrow", "model": "Model", "delay": 0.3, "growTime": 0.5}


def level_objects(gates, colours=None):
    targets = []
    for i, g in enumerate(gates):
        n = i + 1
        (hx, hy) = HUBS[g.hub][0]
        colour = colours[i] if colours else PALETTE[i % len(PALETTE)]
        nxt = "gate%d" % (n + 1) if n < len(gates) else "crate"
        trigger = {"tag": "gate%d" % n}
        if n == 1:
            trigger["components"] = [{"type": "MeshCollider", "enabled": True}]
        overrides = {"Trigger": trigger, "Block": {"components": [{"type": "MeshRenderer", "color": colour}]}}
        for p in range(1, 5):
            overrides["Part%d" % p] = {"components": [{"type": "MeshRenderer", "color": colour}]}
        targets.append({
            "prefab": TEMPLATE_OF[g.kind],
            "name": "Gate%d" % n,
            "transform": tr(pos=(hx, LINE_Y + hy, g.z), rot=gate_rotation(g.theta0())),
            "components": [{"type": "Green", "str": nxt}, g.turning()],
            "overrides": overrides,
        })
    targets.append({
        "prefab": "Prefabs/Crate",
        "overrides": {"Trigger": {"tag": "crate"}},
    })
    return [
        {
            "name": "Targets",
            "comment": "the level's pieces, in breaking order",
            "components": [restore_after_revive()],
            "children": targets,
        },
        {"prefab": "Prefabs/CatchRing"},
    ]


# --- the generated levels ------------------------------------------------------------------
#
# Levels 4 to 100 follow one curve: the gate count climbs from 3 to 7-8, the gates turn
# faster, more of them turn the other way, the swinging gates come in (the slow drift of
# RotatorAc1 from level 8, the quick swing of RotatorAc from level 16), and some levels line
# two or three gates up for a combo (those share a colour). Every tenth level is a step
# harder and the one after it a breather. Each level has its own seed, so a run of the tool
# writes the same files.
#
# The game tames the speeds on start by the level index (Rotator on indexes 3 to 29,
# RotatorAc and RotatorAc1 from index 3 on): each gate is designed by the speed it should
# turn at, and the speed written into the scene is the one that the taming turns into it.

FIRST_GENERATED = 4
LAST_LEVEL = 100
QUICK_SWING_FROM = 16
DRIFT_FROM = 8

# Extra gate colours beyond the hand-made levels' palette.
MORE_COLOURS = [
    [0.93, 0.3, 0.3, 1],  # red
    [0.3, 0.5, 0.98, 1],  # blue
]

# Hub positions of the generated gates, by the hub's angle about the ball's line: from 30
# degrees above the line on the right, over the top, to 30 above it on the left. Every hub
# stands high enough that its block never sweeps into the floor.
HUB_ANGLES = (30, 60, 90, 120, 150)
for _a in HUB_ANGLES:
    HUBS["hub%d" % _a] = ((ARM * math.cos(math.radians(_a)), ARM * math.sin(math.radians(_a))),
                          _a - 180.0)


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def tame(kind, v, index):
    """The speed the game turns a gate at, as its rotator tames `v` on start (float maths)."""
    v = f32(v)
    if kind == "Rotator":
        if index < 3 or index > 29:
            return v
        if 0 < v <= 2:
            v = 1.0
        elif -2 <= v < 0:
            v = -1.0
        elif f32(2.8) < v <= 4:
            v = f32(v - f32(1.8))
        if 2 < v <= f32(2.8):
            v = f32(1.8)
        elif f32(-2.8) <= v < -2:
            v = f32(-1.8)
        else:
            if -4 <= v < f32(-2.8):
                v = f32(v + f32(1.8))
            if v > 4:
                v = f32(v - f32(2.3))
            if v < -4:
                v = f32(v + f32(2.3))
        return v
    if index < 3:
        return v
    if kind == "RotatorAc":
        if 0 < v <= 2:
            v = 1.0
        elif 2 < v <= f32(2.8):
            v = f32(1.8)
        elif f32(2.8) < v <= 4:
            v = f32(v - f32(1.8))
        if v > 4:
            v = f32(v - f32(2.3))
        return v
    if 0 < v <= 2:
        return 1.0
    if f32(2.8) < v <= 4:
        v = f32(v - f32(1.8))
    if 2 < v <= f32(2.8):
        return f32(1.8)
    if v > 4:
        v = f32(v - f32(2.3))
    return v


def scene_speed(kind, turn, index):
    """The speed to write so that the game turns the gate at `turn` on this level index."""
    tamed = tame(kind, 5.0, index) != f32(5.0)
    if not tamed or turn == 0 or (turn < 0 and kind != "Rotator"):
        v = turn  # used as it stands (the swinging rotators leave negative speeds alone)
    else:
        a = abs(turn)
        if a <= 1.0:
            a = 1.0
        elif a <= 1.7:
            a += 1.8
        else:
            a += 2.3
        v = math.copysign(a, turn)
    v = round(v, 2)
    got = tame(kind, v, index)
    if abs(got - turn) > 1e-4:
        raise SystemExit("level index %d: no %s speed turns at %s (%s gives %s)"
                         % (index, kind, turn, v, got))
    return v


def curve_speed(p):
    """The average turning speed (degrees per frame) at p = 0 .. 1 along the curve. Tuned with
    tools/difficulty.py: early levels stay gentle for human timing, and the last quarter turns
    fast enough that a human-timed player needs a few attempts."""
    return 1.8 + 3.9 * p + 1.6 * p * p


def generated_level(n):
    rng = random.Random(1009 * n + 17)
    index = n - 1
    p = (n - FIRST_GENERATED) / float(LAST_LEVEL - FIRST_GENERATED)  # 0 .. 1 along the curve
    step = 1.1 if n % 10 == 0 else 0.9 if n % 10 == 1 else 1.0

    count = 3 + 4.6 * p + rng.uniform(-0.6, 0.6) + (1 if n % 10 == 0 else 0)
    count = max(3, min(8, int(round(count))))
    base = curve_speed(p) * step  # degrees per frame the gates turn at, on average
    backwards = 0.2 + 0.3 * p

    # Where the gates stand: evenly down the range, a little shaken.
    spacing = min(6.5, 30.0 / (count - 1))
    start = rng.uniform(-20.0, 11.0 - spacing * (count - 1))
    zs = [start + j * spacing for j in range(count)]
    for j in range(1, count - 1):
        zs[j] += rng.uniform(-0.2, 0.2) * spacing

    # One run of gates that line up for a combo, on some levels.
    group = range(0)
    if rng.random() < 0.3 + 0.25 * p:
        size = 3 if count >= 5 and rng.random() < 0.4 else 2
        first = rng.randrange(0, count - size + 1)
        group = range(first, first + size)
    lead = rng.randint(30, 150)

    # The swinging gates: a share of the level's gates that grows along the curve, rounded
    # with an even dither so they come in steadily; each kind's first level shows one of it.
    share = 0.0 if n < DRIFT_FROM else 0.12 + 0.33 * (n - DRIFT_FROM) / (LAST_LEVEL - DRIFT_FROM)
    loose = [j for j in range(count) if j not in group]
    swings = min(len(loose), int(count * share + (n * 0.618034) % 1.0))
    if n in (DRIFT_FROM, QUICK_SWING_FROM):
        swings = max(1, swings)
    swingers = sorted(rng.sample(loose, swings))
    kinds = {}
    for j in swingers:
        kinds[j] = "RotatorAc1" if n < QUICK_SWING_FROM else rng.choice(["RotatorAc", "RotatorAc1"])
    if n == QUICK_SWING_FROM:
        kinds[swingers[0]] = "RotatorAc"

    colours = PALETTE + MORE_COLOURS
    rng.shuffle(colours)
    hubs = []
    gates = []
    shared = None
    for j in range(count):
        hub = rng.choice([a for a in HUB_ANGLES if not hubs or a != hubs[-1]])
        hubs.append(hub)
        ramp = 0.9 + 0.2 * j / (count - 1)  # the later gates a little quicker
        turn = max(1.0, round(base * ramp * rng.uniform(0.8, 1.2), 1))
        if rng.random() < backwards:
            turn = -turn
        z = round(zs[j], 1)
        name = "hub%d" % hub
        if j in group:
            if shared is None:
                shared = turn
            turn = shared
            gates.append(Gate(z, name, scene_speed("Rotator", turn, index), lead=lead, turn=turn))
            continue
        phase = round(rng.uniform(0, 360), 1)
        if j in kinds:
            kind = kinds[j]
            width = (1.0 + 2.0 * p) if kind == "RotatorAc" else (0.8 + 1.6 * p)
            lo = max(1.0, round(abs(turn) - width / 2, 1))
            hi = round(lo + width, 1)
            now = round(rng.uniform(lo + 0.2, hi - 0.2), 1)
            if turn < 0:
                lo, hi, now = -hi, -lo, -now
            v = scene_speed(kind, now, index)
            assert f32(lo) < tame(kind, v, index) < f32(hi)
            gates.append(Gate(z, name, v, kind=kind, lo=lo, hi=hi, phase=phase))
        else:
            gates.append(Gate(z, name, scene_speed("Rotator", turn, index), phase=phase))
    paint = [colours[j % len(colours)] for j in range(count)]
    for j in group:
        paint[j] = paint[group[0]]
    return gates, paint


def summary():
    """One line per generated level: the curve at a glance."""
    for n in range(FIRST_GENERATED, LAST_LEVEL + 1):
        gates, _ = generated_level(n)
        index = n - 1
        turns = ["%s%.1f" % ({"Rotator": "", "RotatorAc": "~", "RotatorAc1": "="}[g.kind],
                             tame(g.kind, g.speed, index)) for g in gates]
        print("%3d  %d gates  %s" % (n, len(gates), " ".join(turns)))


# --- output --------------------------------------------------------------------------------

CUBE_TRIGGER_TAG = "cubetrigger"


def outputs():
    out = {
        "Prefabs/CannonBall.json": cannon_ball(),
        "Prefabs/Aura.json": aura(),
        "Prefabs/Gate.json": gate({"type": "Rotator", "speed": 2}),
        "Prefabs/GateSwing.json": gate({"type": "RotatorAc", "speed": 2, "min": 1, "max": 3}),
        "Prefabs/GateDrift.json": gate({"type": "RotatorAc1", "speed": 2, "min": 1, "max": 3}),
        "Prefabs/Crate.json": crate(),
        "Prefabs/CatchRing.json": catch_ring(),
    }
    for n, gates in LEVELS.items():
        out["levels/Level%d.json" % n] = level_objects(gates)
    for n in range(FIRST_GENERATED, LAST_LEVEL + 1):
        gates, colours = generated_level(n)
        out["levels/Level%d.json" % n] = level_objects(gates, colours)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="fail when a file would change")
    ap.add_argument("--summary", action="store_true",
                    help="print the generated levels' gate counts and turning speeds")
    args = ap.parse_args()
    if args.summary:
        summary()
        return 0
    files = {rel: json.dumps(doc, indent=1) + "\n" for rel, doc in outputs().items()}
    return write_or_check(CONTENT, files, args.check, announce=True)


if __name__ == "__main__":
    sys.exit(main())
