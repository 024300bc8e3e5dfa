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
    # Level 1: the first piece stands still on the ball's line, so the start screen's first tap
    # breaks it whenever it comes; then two slow gates in step, which one ball can take both
    # (with the first piece and the crate, for a press timed to them).
    1: [
        Gate(-18, "up", 0.0, phase=-90.0),
        Gate(-8, "hub30", 1.6, lead=150),
        Gate(1, "hub150", -1.6, lead=150),
    ],
    # Level 2: three slow gates, both directions.
    2: [
        Gate(-17, "hub60", 1.8, lead=60),
        Gate(-7, "hub120", -1.8, phase=40),
        Gate(3, "up", 2.0, phase=100),
    ],
    # Level 3: four slow gates, none on another's hub.
    3: [
        Gate(-19, "up", 2.0, phase=10),
        Gate(-11, "hub30", -2.0, phase=250),
        Gate(-3, "hub150", 2.2, phase=300),
        Gate(5, "hub60", -2.0, phase=200),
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
# Levels 4 to 100 are built to a target: the share of attempts a casual player clears
# (tools/difficulty.py measures it with the player models on the real game). TARGET gives the
# curve: gentle to level 10, then a sawtooth whose every tenth level is a step harder and is
# followed by a breather. Each level draws its gate count, places and turning pattern from its
# own seed; then one speed scale is solved so that the chance of clearing it, as the casual
# model predicts it below, meets the target.
#
# New ideas come one at a time, each first on a gentle level (FEATURES): slowly drifting
# gates, two gates on one hub (a far stage over the near one), chains of gates whose hubs sit
# inside the previous gate's circle on screen, quick swings. Before its level a feature is kept
# out of the levels.
#
# The game tames the speeds on start by the level index (Rotator on indexes 3 to 29,
# RotatorAc and RotatorAc1 from index 3 on): each gate is designed by the speed it should
# turn at, and the speed written into the scene is the one that the taming turns into it.

FIRST_GENERATED = 4
LAST_LEVEL = 100

# Where each idea first appears.
FEATURES = {"drift": 8, "overlap": 11, "chain": 21, "quick": 31}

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


def is_tooth(n):
    return n % 10 == 0 and n >= 20


def target(n):
    """The share of attempts a casual player should clear on level n."""
    if n <= 3:
        return 0.99
    if n <= 10:
        return 0.95 - (n - 4) * 0.015
    if is_tooth(n):
        if n <= 30:
            return 0.51  # the band of these two: 50 to 60%
        # 1.7 times the attempts of the two levels before it.
        return 2 / (1 / target(n - 1) + 1 / target(n - 2)) / 1.7
    d, k = divmod(n - 1, 10)  # k = 0 on the breather after a tenth level
    if n <= 30:
        top, bottom = (0.84, 0.79) if d == 1 else (0.84, 0.745)
    elif n <= 55:
        top, bottom = 0.70, 0.60
    elif n <= 79:
        top, bottom = 0.54, 0.43
    else:
        top, bottom = 0.40, 0.33
    if 51 <= n <= 55:  # the band ends at 55: the ramp ends with it
        return 0.68 - (n - 51) * 0.02
    if 56 <= n <= 59:
        return 0.54 - (n - 56) * 0.015
    return top - (top - bottom) * k / 8.0


# --- the casual model's chance at a gate, for design ----------------------------------------
#
# The same player as tools/autoplay (kCasual): a press lands around the moment aimed at with a
# normal error of sd hypot(50, 0.08 * lead) ms (lead: the ball's flight to the gate) and is
# rounded to a frame; a swinging gate is extrapolated from the speed read 150 ms before the
# press. The ball meets the block within HIT_ANGLE degrees (measured on the game).

HIT_ANGLE = 30.0
READ_AHEAD = 9  # frames
MS = 1000.0 / FPS


def noise_frames(z):
    lead = ball_frames(z) * MS
    return math.hypot(50.0, 0.08 * lead) / MS


def constant_chance(v, z):
    sd = math.sqrt(noise_frames(z) ** 2 + 1 / 12.0)
    h = HIT_ANGLE / max(abs(v), 1e-6)
    return math.erf(h / (sd * math.sqrt(2)))


def swing_errors(width, step, z, rng, samples=160):
    """Degrees a casual extrapolation misses a swinging gate by, over random swing phases."""
    frames = READ_AHEAD + int(ball_frames(z))
    lo, hi = 10.0, 10.0 + width  # the error does not depend on where the swing sits
    period = int(2 * width / step) + 2
    out = []
    for _ in range(samples):
        speed, rising = lo, True
        for _ in range(rng.randrange(period)):
            speed, rising = swing_step(speed, rising, lo, hi, step)
        read, turned = speed, 0.0
        for _ in range(frames):
            turned += speed
            speed, rising = swing_step(speed, rising, lo, hi, step)
        out.append(turned - read * frames)
    return out


def swing_step(speed, rising, lo, hi, step):
    if speed < hi and rising:
        speed += step
        if speed >= hi:
            rising = False
    if speed > lo and not rising:
        speed -= step
        if speed <= lo:
            rising = True
    return speed, rising


def swing_chance(v, z, errors, normals):
    sd = noise_frames(z)
    hit = 0
    for e, (g, u) in zip(errors, normals):
        hit += abs(e + v * (g * sd + u)) < HIT_ANGLE
    return hit / float(len(errors))


# --- screen layout of the gates ------------------------------------------------------------
#
# The camera stands high behind the cannon (tools/make_levels.py): the gates down the range
# stack up the screen. A gate's circle on screen is its hub and the block's reach.

CAMERA = (0.0, 24.0, -62.0)
CAMERA_PITCH = 25.0
CAMERA_FOV = 32.0


def on_screen(x, y, z, radius=0.0):
    a = math.radians(CAMERA_PITCH)
    d = (x - CAMERA[0], y - CAMERA[1], z - CAMERA[2])
    depth = -d[1] * math.sin(a) + d[2] * math.cos(a)
    t = math.tan(math.radians(CAMERA_FOV / 2))
    up = d[1] * math.cos(a) + d[2] * math.sin(a)
    return d[0] / depth / t, up / depth / t, radius / depth / t


def layout_features(gates):
    """The ideas a level's gate layout shows: two gates on one hub, a chain of three."""
    found = set()
    hubs = [g.hub for g in gates]
    for j in range(len(gates)):
        for k in range(j + 1, len(gates)):
            if hubs[j] == hubs[k]:
                found.add("overlap")
    screen = []
    for g in gates:
        (hx, hy) = HUBS[g.hub][0]
        screen.append(on_screen(hx, LINE_Y + hy, g.z, ARM + BLOCK[0] / 2))
    linked = []
    for j in range(len(gates) - 1):
        (x0, y0, r0), (x1, y1, _) = screen[j], screen[j + 1]
        linked.append(hubs[j] != hubs[j + 1] and math.hypot(x1 - x0, y1 - y0) < 0.8 * r0)
    if any(linked[j] and linked[j + 1] for j in range(len(linked) - 1)):
        found.add("chain")
    return found


def features(n):
    """The ideas level n shows (see FEATURES)."""
    gates = LEVELS[n] if n in LEVELS else generated_level(n)[0]
    found = layout_features(gates)
    for g in gates:
        if g.kind == "RotatorAc":
            found.add("quick")
        if g.kind == "RotatorAc1":
            found.add("drift")
    return found


# --- one generated level -------------------------------------------------------------------

MAX_TURN = 6.3  # degrees per frame, a swing's fastest too: a press window of 9 frames


def generated_level(n):
    rng = random.Random(1009 * n + 17)
    index = n - 1
    p = (n - FIRST_GENERATED) / float(LAST_LEVEL - FIRST_GENERATED)  # 0 .. 1 along the curve
    allowed = {f for f, first in FEATURES.items() if n >= first}
    # A feature's own level shows it and no other new one; the next few levels use it more
    # sparingly than later ones.
    debut = {f for f, first in FEATURES.items() if n == first}

    count = 3 + 4.4 * p + rng.uniform(-0.5, 0.5) + (1 if is_tooth(n) else 0)
    count = max(3, min(8, int(round(count))))
    backwards = 0.2 + 0.3 * p

    # Where the gates stand: evenly down the range, a little shaken.
    spacing = min(7.0, 30.0 / (count - 1))
    start = rng.uniform(-20.0, 11.0 - spacing * (count - 1))
    zs = [start + j * spacing for j in range(count)]
    for j in range(1, count - 1):
        zs[j] += rng.uniform(-0.15, 0.15) * spacing
    zs = [round(z, 1) for z in zs]

    # The hubs, drawn until the layout shows only the ideas this level may show (and, on a
    # feature's own level, shows it).
    wanted = {f for f in debut if f in ("overlap", "chain")}
    for tries in range(2000):
        hubs = []
        for j in range(count):
            hubs.append(rng.choice([a for a in HUB_ANGLES if not hubs or a != hubs[-1]]))
        probe = [Gate(zs[j], "hub%d" % hubs[j], 1.0) for j in range(count)]
        shown = layout_features(probe)
        if shown <= allowed and wanted <= shown:
            break
    else:
        raise SystemExit("level %d: no hub layout shows just %s" % (n, sorted(allowed)))

    # One run of gates that line up for a combo, on some levels: they turn alike.
    group = []
    if count >= 4 and rng.random() < 0.25 + 0.25 * p:
        size = 3 if count >= 6 and rng.random() < 0.4 else 2
        first = rng.randrange(0, count - size + 1)
        group = list(range(first, first + size))
    lead = rng.randint(30, 150)

    # The swinging gates stand near the cannon, where a misread speed costs the least.
    near = [j for j in range(count) if j not in group and zs[j] <= -6]
    kinds = {}
    if "drift" in allowed and near:
        drifts = 1 if n == FEATURES["drift"] else int(len(near) * (0.2 + 0.2 * p) + (n * 0.618) % 1)
        for j in rng.sample(near, min(len(near), drifts)):
            kinds[j] = "RotatorAc1"
    if "quick" in allowed:
        free = [j for j in near if j not in kinds] or near
        quick = 1 if n == FEATURES["quick"] else int(len(free) * (0.25 + 0.15 * p) + (n * 0.382) % 1)
        for j in rng.sample(free, min(len(free), quick)):
            kinds[j] = "RotatorAc"

    # The turning pattern: each gate's speed relative to the others, in units of its own press
    # error (so a far gate, harder to lead, turns slower), shaken a little, later gates quicker.
    rel = []
    for j in range(count):
        ramp = 0.92 + 0.16 * j / (count - 1)
        rel.append(ramp * rng.uniform(0.85, 1.15) / noise_frames(zs[j]))
    signs = [-1 if rng.random() < backwards else 1 for _ in range(count)]
    widths = {j: (0.5 + 0.5 * p if k == "RotatorAc1" else 0.3 + 0.3 * p) for j, k in kinds.items()}
    crn = random.Random(n)
    errors = {j: swing_errors(widths[j], 0.1 if k == "RotatorAc" else 0.01, zs[j], crn)
              for j, k in kinds.items()}
    normals = {j: [(crn.gauss(0, 1), crn.uniform(-0.5, 0.5)) for _ in errors[j]] for j in kinds}

    def turns(scale):
        out = []
        for j in range(count):
            v = scale * rel[j]
            if j in group:
                v = scale * rel[group[0]]
            out.append(min(MAX_TURN - (0.3 if j in kinds else 0.0), max(1.0, v)))
        return out

    def chance(scale):
        total = 1.0
        for j, v in enumerate(turns(scale)):
            if j in group[1:]:
                continue  # lined up behind the first of the run: the same ball takes it
            total *= swing_chance(v, zs[j], errors[j], normals[j]) if j in kinds \
                else constant_chance(v, zs[j])
        return total

    goal = design_goal(n)
    lo, hi = 0.1, 40.0
    for _ in range(40):
        mid = (lo + hi) / 2
        if chance(mid) > goal:
            lo = mid
        else:
            hi = mid
    speeds = [round(v, 1) for v in turns(lo)]
    PREDICTED[n] = chance(lo)  # below the goal where every gate is at its fastest

    colours = PALETTE + MORE_COLOURS
    rng.shuffle(colours)
    gates = []
    for j in range(count):
        turn = signs[j] * speeds[j]
        name = "hub%d" % hubs[j]
        if j in group:
            turn = signs[group[0]] * speeds[group[0]]
            gates.append(Gate(zs[j], name, scene_speed("Rotator", turn, index), lead=lead,
                              turn=turn))
            continue
        phase = round(rng.uniform(0, 360), 1)
        if j in kinds:
            kind = kinds[j]
            width = widths[j]
            lo_, hi_ = round(abs(turn) - width / 2, 2), round(abs(turn) + width / 2, 2)
            if lo_ < 1.0:
                lo_, hi_ = 1.0, round(1.0 + width, 2)
            now = round(rng.uniform(lo_ + 0.05, hi_ - 0.05), 2)
            if turn < 0:
                lo_, hi_, now = -hi_, -lo_, -now
            v = scene_speed(kind, now, index)
            assert f32(lo_) < tame(kind, v, index) < f32(hi_), (n, j, lo_, hi_, v)
            gates.append(Gate(zs[j], name, v, kind=kind, lo=lo_, hi=hi_, phase=phase))
        else:
            gates.append(Gate(zs[j], name, scene_speed("Rotator", turn, index), phase=phase))
    paint = [colours[j % len(colours)] for j in range(count)]
    for j in group:
        paint[j] = paint[group[0]]
    return gates, paint


# The design model above leaves out what the game adds (a ball that takes a lined-up run of
# gates, the player's second look at a swinging gate), so each level's predicted failures are
# scaled by a factor measured on the game: tools/difficulty.py --calibrate compares the
# casual rate it measured with the goal the level was designed to and writes
# tools/level_calibration.json (level -> factor on the logarithm of the chance).
CALIBRATION_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "level_calibration.json")


def calibration():
    try:
        with open(CALIBRATION_FILE) as f:
            doc = json.load(f)
    except OSError:
        return {}
    except ValueError as e:
        raise SystemExit("tools/level_calibration.json: not read: %s" % e)
    if not isinstance(doc, dict) or not all(isinstance(v, (int, float)) and v > 0
                                            for v in doc.values()):
        raise SystemExit("tools/level_calibration.json: expected {\"level\": positive factor}")
    return {int(k): float(v) for k, v in doc.items()}


_CALIBRATION = None
PREDICTED = {}  # level -> the chance the design model gives the level as built


def design_goal(n):
    """The predicted chance level n is designed to: the target, through the level's factor."""
    global _CALIBRATION
    if _CALIBRATION is None:
        _CALIBRATION = calibration()
    k = _CALIBRATION.get(n, 1.0)
    return min(0.995, target(n) ** (1.0 / k))


def summary():
    """One line per generated level: the curve at a glance."""
    for n in range(FIRST_GENERATED, LAST_LEVEL + 1):
        gates, _ = generated_level(n)
        index = n - 1
        turns = ["%s%.1f" % ({"Rotator": "", "RotatorAc": "~", "RotatorAc1": "="}[g.kind],
                             tame(g.kind, g.speed, index)) for g in gates]
        print("%3d  %2.0f%%  %d gates  %s  %s" % (n, 100 * target(n), len(gates), " ".join(turns),
                                              " ".join(sorted(features(n)))))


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
