#!/usr/bin/env python3
"""Synthesises the game's sound clips into content/sounds/ (16-bit mono 44.1 kHz WAV).

Deterministic: the same script writes the same bytes, so the committed clips can be checked
against it. Standard library only.

    tools/make_sounds.py [--out DIR]
"""

import argparse
import math
import os
import random
import struct
import wave

RATE = 44100
PEAK = 0.8  # about -2 dBFS: loud enough, no clipping after mixing two clips


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def partial(n, freq, decay, amp=1.0, start=0, phase=0.0):
    """A decaying sine added from sample `start` on; decay is the time constant in seconds."""
    out = [0.0] * n
    w = 2 * math.pi * freq / RATE
    for i in range(start, n):
        t = (i - start) / RATE
        out[i] = amp * math.exp(-t / decay) * math.sin(w * (i - start) + phase)
    return out


def noise(n, rng, decay, amp=1.0, highpass=0.0, lowpass=1.0):
    """Decaying white noise through a one-pole high-pass and low-pass (coefficients 0..1)."""
    out = [0.0] * n
    lp = hp_in = hp_out = 0.0
    for i in range(n):
        x = rng.uniform(-1.0, 1.0)
        lp += lowpass * (x - lp)
        hp_out = highpass * (hp_out + lp - hp_in) if highpass else lp
        hp_in = lp
        out[i] = amp * math.exp(-(i / RATE) / decay) * hp_out
    return out


def mix(*tracks):
    n = max(len(t) for t in tracks)
    out = [0.0] * n
    for t in tracks:
        for i, v in enumerate(t):
            out[i] += v
    return out


def shape(samples, fade_in=0.001, fade_out=0.01):
    """Short fades at both ends (no clicks) and the peak set to PEAK."""
    n = len(samples)
    fi, fo = max(1, int(fade_in * RATE)), max(1, int(fade_out * RATE))
    for i in range(min(fi, n)):
        samples[i] *= i / fi
    for i in range(min(fo, n)):
        samples[n - 1 - i] *= i / fo
    top = max(abs(v) for v in samples) or 1.0
    return [v * PEAK / top for v in samples]


def sweep(n, f0, f1, decay, amp=1.0):
    """A sine gliding exponentially from f0 to f1 over the clip, decaying."""
    out = [0.0] * n
    phase = 0.0
    for i in range(n):
        f = f0 * (f1 / f0) ** (i / n)
        phase += 2 * math.pi * f / RATE
        out[i] = amp * math.exp(-(i / RATE) / decay) * math.sin(phase)
    return out


def make_break(rng):
    # Glass: a bright crack of noise over a few inharmonic high partials that die fast.
    n = int(0.25 * RATE)
    crack = noise(n, rng, decay=0.012, amp=1.0, highpass=0.92)
    shards = [partial(n, f, decay=d, amp=a, start=int(s * RATE), phase=rng.random() * 6.28)
              for f, d, a, s in [(2150, 0.05, 0.35, 0.0), (3320, 0.04, 0.3, 0.004),
                                 (4710, 0.03, 0.25, 0.009), (6230, 0.02, 0.2, 0.015),
                                 (2870, 0.06, 0.2, 0.03)]]
    pop = partial(n, 180, decay=0.015, amp=0.5)
    return shape(mix(crack, pop, *shards))


def make_ring(rng):
    # Metal: bell-like partial ratios ring on after the crack.
    n = int(0.4 * RATE)
    base = 620.0
    bell = [partial(n, base * r, decay=d, amp=a, phase=rng.random() * 6.28)
            for r, d, a in [(1.0, 0.16, 0.5), (2.76, 0.11, 0.35), (5.40, 0.07, 0.25),
                            (8.93, 0.04, 0.15), (1.5, 0.12, 0.15)]]
    crack = noise(n, rng, decay=0.01, amp=0.8, highpass=0.9)
    return shape(mix(crack, *bell), fade_out=0.03)


def make_fire(rng):
    # A soft thump: a low glide with a puff of dull noise.
    n = int(0.2 * RATE)
    body = sweep(n, 130.0, 45.0, decay=0.06)
    puff = noise(n, rng, decay=0.03, amp=0.6, lowpass=0.08)
    return shape(mix(body, puff), fade_in=0.002, fade_out=0.03)


def make_burst(rng):
    # The cannon bursting: a deep boom under a rattle of metal, longer and darker than a break.
    n = int(0.6 * RATE)
    boom = sweep(n, 95.0, 32.0, decay=0.18)
    rumble = noise(n, rng, decay=0.12, amp=0.7, lowpass=0.05)
    crack = noise(n, rng, decay=0.02, amp=0.5, highpass=0.85)
    rattle = [partial(n, f, decay=d, amp=a, start=int(s * RATE), phase=rng.random() * 6.28)
              for f, d, a, s in [(410, 0.08, 0.2, 0.01), (730, 0.06, 0.15, 0.03),
                                 (1180, 0.04, 0.1, 0.05)]]
    return shape(mix(boom, rumble, crack, *rattle), fade_in=0.002, fade_out=0.08)


def make_finish(rng):
    # A small rising chime: C6, E6, G6, then C7, each note a short bell.
    n = int(0.8 * RATE)
    notes = [(1046.5, 0.0), (1318.5, 0.12), (1568.0, 0.24), (2093.0, 0.36)]
    tracks = []
    for f, start in notes:
        s = int(start * RATE)
        tracks.append(partial(n, f, decay=0.18, amp=0.5, start=s))
        tracks.append(partial(n, f * 2.01, decay=0.07, amp=0.12, start=s))
        tracks.append(partial(n, f * 3.0, decay=0.04, amp=0.05, start=s))
    return shape(mix(*tracks), fade_out=0.06)


def make_click(rng):
    n = int(0.05 * RATE)
    tick = partial(n, 2400, decay=0.004, amp=0.8)
    edge = noise(n, rng, decay=0.002, amp=0.4, highpass=0.8)
    return shape(mix(tick, edge), fade_in=0.0005, fade_out=0.005)


CLIPS = {
    "break": make_break,
    "ring": make_ring,
    "fire": make_fire,
    "burst": make_burst,
    "finish": make_finish,
    "click": make_click,
}


def write_wav(path, samples):
    frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, v)) * 32767)))
                      for v in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.normpath(os.path.join(here, "..", "content", "sounds")),
                        help="folder for the .wav files (default: content/sounds)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, make in CLIPS.items():
        rng = random.Random(f"salvo-{name}")  # one fixed stream per clip
        samples = make(rng)
        path = os.path.join(args.out, name + ".wav")
        write_wav(path, samples)
        print(f"{path}: {len(samples) / RATE:.2f} s")


if __name__ == "__main__":
    main()
