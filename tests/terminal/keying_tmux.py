#!/usr/bin/env python3
"""Keying tapikeyer in tmux on the wall clock, as a person keys: letters and words at several
speeds, after idle spells, a burst typed in one write, and presses with releases (the
progressive keyboard protocol's sequences, which tmux passes into the pane). The same key
times go through the headless runner too, and both must read the same letters.

Usage: keying_tmux.py TAPIKEYER TAPIKEYER_HEADLESS"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from keying_common import (PLAIN, PRESS, RELEASE, Report, Tmux, busy_wait, engine_runtime,
                           stop_engines, tones, typed_line)

TAPIKEYER, HEADLESS = sys.argv[1], sys.argv[2]
MORSE = {"P": ".--.", "A": ".-", "R": ".-.", "I": "..", "S": "...", "E": ".", "T": "-",
         "N": "-.", "M": "--", "C": "-.-.", "O": "---"}
checks = Report()
check = checks.check


tmux = Tmux("keying")
screen, wait_for, wait_still = tmux.screen, tmux.wait_for, tmux.wait_still


def typed_on_test_screen():
    return typed_line(screen())


class Session:
    """tapikeyer in a private tmux server, on the test screen, with its settings file."""

    def __init__(self, folder, settings, wav=None):
        self.cfg = os.path.join(folder, "engine.cfg")
        with open(self.cfg, "w") as f:
            f.write("".join(f"{k} = {v}\n" for k, v in settings.items()))
        sound = f"--sound-file {wav}" if wav else ""
        self.runtime = engine_runtime(folder)
        tmux("kill-server")
        tmux("new-session", "-d", "-s", "m", "-x", "100", "-y", "30",
             f"SDL_AUDIODRIVER=none XDG_RUNTIME_DIR={self.runtime} {TAPIKEYER} --state {self.cfg} "
             f"--no-panel {sound}")
        wait_for("Words-per-Minute")
        wait_still()

    def open_test_screen(self):
        tmux("send-keys", "-t", "m", "T")
        wait_for("<Esc> when done")

    def play(self, events):
        """events: (ms from start, hex bytes). Returns the times each send started, in ms."""
        start = time.monotonic()
        sent = []
        for at_ms, hexbytes in events:
            due = start + at_ms / 1000
            busy_wait(due)
            sent.append((time.monotonic() - start) * 1000)
            tmux("send-keys", "-t", "m", "-H", *hexbytes.split())
        return sent

    def close(self):
        tmux("send-keys", "-t", "m", "Escape")
        time.sleep(0.3)
        tmux("send-keys", "-t", "m", "Q")
        time.sleep(0.5)
        tmux("kill-server")
        stop_engines(self.runtime)


def presses_for(text, wpm, letter_gap_dots=4, word_gap_dots=8):
    """A press a element: (ms, key), spaced as the elements last plus a dot."""
    dot = 1200 / wpm
    t, events = 0.0, []
    for ch in text:
        if ch == " ":
            t += (word_gap_dots - letter_gap_dots) * dot
            continue
        for e in MORSE[ch]:
            events.append((t, ";" if e == "." else "'"))
            t += (1 if e == "." else 3) * dot + dot
        t += (letter_gap_dots - 1) * dot
    return events


def headless_letters(settings, strokes):
    """strokes: (ms, key, down) as measured; the same times as a headless key script."""
    script, last = ["\"T\"", "wait:500"], None
    for at_ms, key, down in strokes:
        if last is not None:
            script.append(f"wait:{max(0, round(at_ms - last))}")
        last = at_ms
        script += ["down" if down else "up", '"' + key + '"']
    script.append("wait:3000")
    args = [HEADLESS, "--dump", "screen", "--keys", " ".join(script)]
    for k, v in settings.items():
        args += ["--engine-set", f"{k}={v}"]
    out = subprocess.run(args, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "<Esc> \u2502" in line:
            return line.split("\u2502", 2)[2].strip(" \u2591")
    return "(no test screen)"


def main():
    folder = tempfile.mkdtemp(prefix="tapikeyer-keying-")
    try:
        # Words at several speeds, keyed with presses alone (as from xterm or tmux).
        for wpm in (12, 20, 30):
            s = Session(folder, {"wpm": wpm})
            s.open_test_screen()
            s.play([(t, PLAIN[k]) for t, k in presses_for("PARIS PARIS", wpm)])
            time.sleep(1.5)
            got = typed_on_test_screen()
            check(f"PARIS PARIS at {wpm} wpm", got == "PARIS PARIS", f"read {got!r}")
            s.close()

        # After idle spells from a fraction of a second to seconds: one press, one dot, one E.
        wav = os.path.join(folder, "idle.wav")
        s = Session(folder, {"wpm": 20}, wav)
        s.open_test_screen()
        for idle in (0.3, 1.0, 3.0):
            time.sleep(idle)
            s.play([(0, PLAIN[";"])])
            time.sleep(0.5)
        s.play([(0, PLAIN[";"]), (100, PLAIN["'"])])  # ; then ' 100 ms later: A at 20 wpm
        time.sleep(1.5)
        got = typed_on_test_screen()
        check("E E E A after idle spells", got == "E E E A", f"read {got!r}")
        s.close()
        heard = tones(wav)
        lengths = [round(length) for _, length in heard]
        check("one tone a press after idle spells: three dots of 60 ms, then A",
              len(heard) == 5 and all(abs(x - 60) <= 3 for x in lengths[:4]) and
              abs(lengths[4] - 180) <= 3, f"tones {lengths}")

        # One key, presses alone: presses at 0, 100 and 200 ms at 12 wpm are a dash from the
        # second and a dot a dot after it, N; what sounds is what is typed.
        wav = os.path.join(folder, "one.wav")
        one_key = {"wpm": 12, "keys": 1, "keymap": "0x0027,0x0027,0x0028,0x0030,0x0010,0x0020"}
        s = Session(folder, one_key, wav)
        s.open_test_screen()
        s.play([(0, PLAIN[";"]), (100, PLAIN[";"]), (200, PLAIN[";"])])
        time.sleep(1.5)
        got = typed_on_test_screen()
        check("one key, presses alone: 0/100/200 ms read N", got == "N", f"read {got!r}")
        s.close()
        heard = tones(wav)
        lengths = [round(length) for _, length in heard]
        gap = heard[1][0] - (heard[0][0] + heard[0][1]) if len(heard) == 2 else -1
        check("one key, presses alone: a dash, a dot's gap, a dot, never overlapping",
              len(heard) == 2 and abs(lengths[0] - 300) <= 3 and abs(lengths[1] - 100) <= 3
              and abs(gap - 100) <= 5, f"tones {heard}")

        # A burst typed in one write acts as if typed key by key.
        s = Session(folder, {"wpm": 12})
        tmux("send-keys", "-t", "m", "W15", "Enter")
        time.sleep(0.5)
        check("W 1 5 Enter in one write sets 15 wpm", "15 WPM" in screen(), screen())
        s.close()

        # Presses with releases: each mode, and the same key times through the headless runner.
        # 12 wpm: a dot is 100 ms.
        modes = [
            ("one key: a short hold a dot, a long one a dash", {"keys": 1,
             "keymap": "0x0027,0x0027,0x0028,0x0030,0x0010,0x0020"},
             [(0, ";", True), (60, ";", False), (200, ";", True), (500, ";", False)], "A"),
            ("Iambic: a held key repeats its element", {},
             [(0, ";", True), (450, ";", False)], "S"),
            ("Iambic B: a squeeze let go during the dash gets its dot", {"iambic": "B"},
             [(0, ";", True), (20, "'", True), (450, ";", False), (450, "'", False)], "R"),
            ("Bug: a held dash key is one dash", {"pacing": 0},
             [(0, "'", True), (700, "'", False)], "T"),
        ]
        for name, settings, strokes, letters in modes:
            wav = os.path.join(folder, "mode.wav")
            s = Session(folder, {"wpm": 12, **settings}, wav)
            s.open_test_screen()
            # A release of a key that does not key: this terminal reports them.
            s.play([(0, "1b 5b 39 37 3b 31 3a 33 75")])
            sent = s.play([(t, (PRESS if down else RELEASE)[k]) for t, k, down in strokes])
            time.sleep(2)
            got = typed_on_test_screen()
            check(name, got == letters, f"read {got!r}")
            s.close()
            measured = [(sent[i], k, down) for i, (_, k, down) in enumerate(strokes)]
            via_headless = headless_letters(settings, measured)
            check(f"{name}: the headless runner reads the same", via_headless == got,
                  f"headless {via_headless!r}, tapikeyer {got!r}")
            if name.startswith("Bug"):
                heard = tones(wav)
                held = sent[1] - sent[0]
                check("Bug: one tone as long as the hold", len(heard) == 1 and
                      abs(heard[0][1] - held) <= 5, f"tones {heard}, held {held:.1f} ms")
    finally:
        tmux("kill-server")
        shutil.rmtree(folder, ignore_errors=True)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
