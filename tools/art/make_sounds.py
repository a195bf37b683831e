#!/usr/bin/env python3
"""Synthesises the app's shipped sounds and writes them below assets/src/sound/:

    sound/click.mp3     a short soft click (70 ms)
    sound/bg_lobby.mp3  a calm loop of a few chords (8 s)

The files hold PCM WAV data (16-bit, mono, 22050 Hz) under the names the screens ask for; the
mixer tells the format by the content. Only the standard library is used:

    python3 tools/art/make_sounds.py
"""
import math
import os
import struct
import wave

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "src")
RATE = 22050


def write(name, samples):
    path = os.path.join(ROOT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32000)) for s in samples))
    print("wrote", name, "%.2f s" % (len(samples) / RATE))


def click():
    n = int(RATE * 0.07)
    out = []
    for i in range(n):
        t = i / RATE
        env = math.exp(-t * 70)
        out.append(0.6 * env * (math.sin(2 * math.pi * 1800 * t) + 0.5 * math.sin(2 * math.pi * 2700 * t)))
    return out


def lobby_loop():
    # Four chords of two seconds each, soft attack and release, so the loop joins cleanly.
    chords = [(261.63, 329.63, 392.00), (220.00, 261.63, 329.63),
              (174.61, 220.00, 261.63), (196.00, 246.94, 293.66)]
    per = int(RATE * 2.0)
    out = []
    for chord in chords:
        for i in range(per):
            t = i / RATE
            env = min(1.0, t / 0.25) * min(1.0, (2.0 - t) / 0.35)
            s = sum(math.sin(2 * math.pi * f * t) + 0.3 * math.sin(4 * math.pi * f * t) for f in chord)
            out.append(0.12 * env * s)
    return out


if __name__ == "__main__":
    write("sound/click.mp3", click())
    write("sound/bg_lobby.mp3", lobby_loop())
