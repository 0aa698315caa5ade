#!/usr/bin/env python3
"""The sidetone through a real sound server on the wall clock: tapikeyer in tmux plays on a
PulseAudio server of the test's own, whose null sink's monitor parec records (pacat keeps the
sink at work with silence). Elements keyed
with presses alone sound as long as the keyer times them, each from its press or a dot after
the one before; a Bug's held dash sounds as long as it is held; the panel names the server's
stream. Says SKIPPED (status 77) without pulseaudio, parec and pacat.

Usage: sidetone_server_tmux.py TAPIKEYER"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

from keying_common import PLAIN, PRESS, RELEASE, Report, Tmux, stop_engines, tones, typed_line

TAPIKEYER = sys.argv[1]
MORSE = {"P": ".--.", "A": ".-", "R": ".-.", "I": "..", "S": "..."}
checks = Report()
check = checks.check
tmux = Tmux("sidetone")


class Server:
    """PulseAudio as a user daemon in a runtime folder of its own, with a 48 kHz mono null
    sink, and parec recording its monitor."""

    def __init__(self, folder):
        self.runtime = os.path.join(folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        self.log = open(os.path.join(folder, "pulseaudio.log"), "w")
        self.daemon = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
             "-L", "module-null-sink sink_name=null rate=48000 channels=1",
             "-L", "module-native-protocol-unix"],
            env=self.env, stdout=self.log, stderr=self.log)
        self.recorder = None
        end = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode:
            if time.monotonic() > end:
                raise RuntimeError("the sound server did not come up")
            time.sleep(0.1)
        # A sink at work, as a desktop's is: a null sink with nothing to play runs on a long
        # timer of its own and takes a new stream's samples only when it next wakes.
        self.busy = subprocess.Popen(
            ["pacat", "--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
             "--latency-msec=2", "/dev/zero"], env=self.env)

    def record(self, raw):
        self.raw = raw
        self.recorder = subprocess.Popen(
            ["parec", "-d", "null.monitor", "--raw", "--format=s16le", "--rate=48000",
             "--channels=1", "--latency-msec=2"], env=self.env, stdout=open(raw, "wb"))
        # Once a second of samples has come: the sink has settled.
        end = time.monotonic() + 10
        while time.monotonic() < end and os.path.getsize(raw) < 96000:
            time.sleep(0.01)

    def recorded(self, wav):
        """Stops the recording; the tones in it, (start ms, length ms)."""
        time.sleep(0.2)
        self.recorder.terminate()
        self.recorder.wait()
        with open(self.raw, "rb") as f, wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(48000)
            w.writeframes(f.read())
        return tones(wav)

    def close(self):
        for child in (self.recorder, self.busy):
            if child is not None and child.poll() is None:
                child.kill()
                child.wait()
        self.daemon.terminate()
        self.daemon.wait()
        self.log.close()


def presses(text, wpm):
    """A press an element, (ms, key), each an element and a dot after the one before."""
    dot, t, events = 1200 / wpm, 0.0, []
    for ch in text:
        for e in MORSE[ch]:
            events.append((t, ";" if e == "." else "'"))
            t += (1 if e == "." else 3) * dot + dot
        t += 3 * dot
    return events


def play(events):
    """events: (ms from start, hex bytes); the times each send started, in ms."""
    start = time.monotonic()
    sent = []
    for at_ms, hexbytes in events:
        while time.monotonic() < start + at_ms / 1000:
            pass
        sent.append((time.monotonic() - start) * 1000)
        tmux("send-keys", "-t", "m", "-H", *hexbytes.split())
    return sent


def expected_tones(schedule, sent, wpm):
    """(start ms, length ms) of each element as the keyer times it: from its press, or a dot
    after the element before when that one still sounds."""
    dot, found, end = 1200 / wpm, [], None
    for (_, key), at in zip(schedule, sent):
        begin = at if end is None else max(at, end + dot)
        length = dot if key == ";" else 3 * dot
        found.append((begin, length))
        end = begin + length
    return found


def gaps(heard):
    return [b[0] - (a[0] + a[1]) for a, b in zip(heard, heard[1:])]


def start(folder, server, settings):
    # An engine of its own each time, on the server's runtime folder, as setup starts it.
    stop_engines(server.env["XDG_RUNTIME_DIR"])
    cfg = os.path.join(folder, "engine.cfg")
    with open(cfg, "w") as f:
        f.write("".join(f"{k} = {v}\n" for k, v in settings.items()))
    tmux("kill-server")
    env = " ".join(f"{k}={server.env[k]}" for k in ("XDG_RUNTIME_DIR", "HOME"))
    tmux("new-session", "-d", "-s", "m", "-x", "106", "-y", "30",
         f"env -u SDL_AUDIODRIVER {env} {TAPIKEYER} --state {cfg}")
    tmux.wait_for("Words-per-Minute")
    tmux.wait_still()
    tmux("send-keys", "-t", "m", "T")
    tmux.wait_for("<Esc> when done")


def close(server):
    tmux("send-keys", "-t", "m", "Escape")
    time.sleep(0.3)
    tmux("send-keys", "-t", "m", "Q")
    time.sleep(0.5)
    tmux("kill-server")
    stop_engines(server.env["XDG_RUNTIME_DIR"])


def main():
    if any(shutil.which(tool) is None for tool in ("pulseaudio", "parec", "pacat")):
        print("SKIPPED: needs pulseaudio and pulseaudio-utils (tools/install-deps)")
        return 77
    folder = tempfile.mkdtemp(prefix="tapikeyer-sidetone-")
    server = None
    try:
        server = Server(folder)
        raw = os.path.join(folder, "sink.raw")

        # PARIS with presses alone at 12 wpm, against the headless runner at the same times.
        server.record(raw)
        start(folder, server, {"wpm": 12})
        schedule = presses("PARIS", 12)
        sent = play([(t, PLAIN[k]) for t, k in schedule])
        time.sleep(1.5)
        panel = tmux.screen()
        got = typed_line("\n".join(line[:80] for line in panel.splitlines()))
        close(server)
        heard = server.recorded(os.path.join(folder, "sink.wav"))
        check("PARIS keyed on the server's stream", got == "PARIS", f"read {got!r}")
        check("the panel names the server's stream", "Sound   sound server:" in panel, panel)
        expected = expected_tones(schedule, sent, 12)
        lengths = [round(x) for _, x in heard]
        want = [round(x) for _, x in expected]
        check("a tone an element", len(heard) == len(expected), f"heard {lengths}, keyed {want}")
        if len(heard) == len(expected):
            check("each tone as long as it was keyed, to 3 ms",
                  all(abs(a - b) <= 3 for a, b in zip(lengths, want)),
                  f"heard {lengths}, keyed {want}")
            got_gaps, want_gaps = gaps(heard), gaps(expected)
            check("each gap as long as it was keyed, to 6 ms",
                  all(abs(a - b) <= 6 for a, b in zip(got_gaps, want_gaps)),
                  f"heard {[round(g) for g in got_gaps]}, keyed {[round(g) for g in want_gaps]}")

        # A Bug's dash key held 700 ms: one tone as long as the hold, cut at the release.
        server.record(raw)
        start(folder, server, {"wpm": 12, "pacing": 0})
        play([(0, "1b 5b 39 37 3b 31 3a 33 75")])  # a release: this terminal reports them
        sent = play([(0, PRESS["'"]), (700, RELEASE["'"])])
        time.sleep(1.5)
        got = typed_line("\n".join(line[:80] for line in tmux.screen().splitlines()))
        close(server)
        heard = server.recorded(os.path.join(folder, "bug.wav"))
        held = sent[1] - sent[0]
        check("Bug: the held dash reads T", got == "T", f"read {got!r}")
        check("Bug: one tone on the server's stream as long as the hold, to 5 ms",
              len(heard) == 1 and abs(heard[0][1] - held) <= 5,
              f"tones {heard}, held {held:.1f} ms")
    finally:
        tmux("kill-server")
        if server is not None:
            stop_engines(server.env["XDG_RUNTIME_DIR"])
            server.close()
        shutil.rmtree(folder, ignore_errors=True)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
