#!/usr/bin/python3
"""Keying tapikeyer in a real kitty under Xvfb, with the keys pressed and released through
XTEST as a keyboard would: the probe finds the keyboard protocol, and held keys key as held.
One-key mode: short holds are dots, long ones dashes, and a Shift pressed during a hold does
not keep the key down; Bug: a held dash key sounds as long as it is held. The same holds then go through tmux as the protocol's sequences (send-keys -H).
Both read back the letters on the test screen and measure the tones in a --sound-file WAV
against the holds as sent. Skips (exit 77) where kitty, Xvfb or python3-xlib is missing.

Usage: keying_kitty.py TAPIKEYER"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from keying_common import (PRESS, RELEASE, Report, busy_wait, engine_runtime, hold_errors,
                           stop_engines, typed_line)

TAPIKEYER = sys.argv[1]
try:
    from Xlib import X, XK, display
    from Xlib.ext import xtest
except ImportError:
    print("SKIP: no python3-xlib")
    sys.exit(77)
for tool in ("kitty", "Xvfb", "tmux"):
    if shutil.which(tool) is None:
        print(f"SKIP: no {tool}")
        sys.exit(77)

ONE_KEY = {"wpm": 12, "keys": 1, "keymap": "0x0027,0x0027,0x0028,0x0030,0x0010,0x0020"}
BUG = {"wpm": 12, "pacing": 0}
# At 12 wpm a dot is 100 ms; in one-key mode a hold of two dots or more is a dash.
# (key, hold ms, pause after ms, Shift pressed halfway through the hold and released after)
ONE_KEY_HOLDS = [(";", 60, 250, False), (";", 300, 700, False), (";", 320, 250, False),
                 (";", 80, 700, False), (";", 150, 250, False), (";", 260, 700, False),
                 (";", 80, 700, True)]
ONE_KEY_LETTERS = "A N A E"  # the pauses of 700 ms are word spaces
BUG_HOLDS = [("'", ms, 700, False) for ms in (60, 150, 260, 330, 450, 600, 800, 1000)]
BUG_LETTERS = "E E T T T T T T"
# The keyboard protocol's release with Shift held, and Shift itself, for tmux.
SHIFTED_RELEASE = {";": "1b 5b 35 39 3b 32 3a 33 75", "'": "1b 5b 33 39 3b 32 3a 33 75"}
SHIFT = {True: "1b 5b 35 37 34 34 31 3b 32 75", False: "1b 5b 35 37 34 34 31 3b 31 3a 33 75"}
KEYSYM = {";": "semicolon", "'": "apostrophe"}
checks = Report()
check = checks.check


def wait_until(done, seconds=15):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.05)
    return False


class Kitty:
    """tapikeyer in kitty on its own Xvfb; keys through XTEST, the screen through kitty's
    remote control."""

    def __init__(self, folder):
        self.folder = folder
        self.xvfb = self.kitty = None
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp"],
                                     pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.display_name = ":" + f.readline().strip()
        self.display = display.Display(self.display_name)
        self.socket = os.path.join(folder, "kitty.sock")

    def launch(self, command):
        # kitty's settings and caches, and Mesa's, stay in the test's folder too.
        env = dict(os.environ, DISPLAY=self.display_name, SDL_AUDIODRIVER="none",
                   KITTY_CONFIG_DIRECTORY=self.folder, XDG_CACHE_HOME=self.folder,
                   XDG_CONFIG_HOME=self.folder, XDG_RUNTIME_DIR=engine_runtime(self.folder))
        self.kitty = subprocess.Popen(
            ["kitty", "--config", "NONE", "-o", "cursor_blink_interval=0",
             "-o", "input_delay=0", "-o", "repaint_delay=2",
             "-o", "allow_remote_control=yes", "-o", "enable_audio_bell=no",
             "-o", "initial_window_width=104c", "-o", "initial_window_height=32c",
             "-o", "remember_window_size=no", "--listen-on", "unix:" + self.socket,
             *command], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self, args):
        self.launch([TAPIKEYER, *args])
        if not wait_until(lambda: "Words-per-Minute" in self.screen()):
            return False
        self.focus()
        time.sleep(0.5)
        return True

    def focus(self):
        root = self.display.screen().root
        for child in root.query_tree().children:
            attrs = child.get_attributes()
            if attrs.map_state == X.IsViewable:
                child.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.sync()

    def screen(self):
        r = subprocess.run(["kitty", "@", "--to", "unix:" + self.socket, "get-text"],
                           capture_output=True, text=True)
        return r.stdout if r.returncode == 0 else ""

    def keycode(self, name):
        return self.display.keysym_to_keycode(XK.string_to_keysym(name))

    def key(self, name, down):
        xtest.fake_input(self.display, X.KeyPress if down else X.KeyRelease, self.keycode(name))
        self.display.sync()

    def tap(self, name, shift=False):
        if shift:
            self.key("Shift_L", True)
        self.key(name, True)
        time.sleep(0.03)
        self.key(name, False)
        if shift:
            self.key("Shift_L", False)

    def hold(self, key, down, shifted=False):
        self.key(KEYSYM[key], down)

    def shift(self, down):
        self.key("Shift_L", down)

    def open_test_screen(self):
        self.tap("t", shift=True)
        return wait_until(lambda: "<Esc> when done" in self.screen())

    def quit(self):
        self.tap("Escape")
        time.sleep(0.3)
        self.tap("q", shift=True)
        wait_until(lambda: self.kitty.poll() is not None, 5)

    def close(self):
        if self.kitty is not None and self.kitty.poll() is None:
            self.kitty.terminate()
            self.kitty.wait()

    def shut_down(self):
        self.close()
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()


class Tmux:
    """tapikeyer in a private tmux server; holds as the keyboard protocol's sequences."""

    def __init__(self, folder):
        self.server = f"tpk-kitty-{os.getpid()}"
        self.folder = folder

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.server, *args], capture_output=True,
                              text=True)

    def start(self, args):
        self.run("kill-server")
        self.run("new-session", "-d", "-s", "m", "-x", "104", "-y", "32",
                 f"SDL_AUDIODRIVER=none XDG_RUNTIME_DIR={engine_runtime(self.folder)} " +
                 " ".join([TAPIKEYER, *args]))
        ok = wait_until(lambda: "Words-per-Minute" in self.screen())
        time.sleep(0.5)
        return ok

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "m").stdout

    def hold(self, key, down, shifted=False):
        sequence = PRESS if down else SHIFTED_RELEASE if shifted else RELEASE
        self.run("send-keys", "-t", "m", "-H", *sequence[key].split())

    def shift(self, down):
        self.run("send-keys", "-t", "m", "-H", *SHIFT[down].split())

    def open_test_screen(self):
        self.run("send-keys", "-t", "m", "T")
        if not wait_until(lambda: "<Esc> when done" in self.screen()):
            return False
        # tmux does not answer the probe: a release of a key that does not key tells the
        # engine that this terminal reports them.
        self.run("send-keys", "-t", "m", "-H", *"1b 5b 39 37 3b 31 3a 33 75".split())
        return True

    def quit(self):
        self.run("send-keys", "-t", "m", "Escape")
        time.sleep(0.3)
        self.run("send-keys", "-t", "m", "Q")
        wait_until(lambda: self.run("has-session", "-t", "m").returncode != 0, 5)

    def close(self):
        self.run("kill-server")


def key_holds(term, holds):
    """Presses and releases at their times; the holds as sent (from each call's start), ms."""
    sent = []
    at = time.monotonic() + 0.2
    for key, hold_ms, pause_ms, shift in holds:
        busy_wait(at)
        down = time.monotonic()
        term.hold(key, True)
        if shift:
            busy_wait(down + hold_ms / 2000)
            term.shift(True)
        busy_wait(down + hold_ms / 1000)
        up = time.monotonic()
        term.hold(key, False, shift)
        if shift:
            term.shift(False)
        sent.append((up - down) * 1000)
        at = up + pause_ms / 1000
    time.sleep(2)  # the letter and its timeout
    return sent


def run_mode(term, name, folder, settings, holds, letters, bug):
    cfg = os.path.join(folder, "engine.cfg")
    wav = os.path.join(folder, "keyed.wav")
    with open(cfg, "w") as f:
        # The keys as this terminal reports them, not as the engine would take them from X.
        f.write("".join(f"{k} = {v}\n" for k, v in {**settings, "keyboard": "setup"}.items()))
    if not term.start(["--state", cfg, "--no-panel", "--sound-file", wav]):
        check(f"{name}: the form comes up", False, term.screen()[:400])
        stop_engines(engine_runtime(folder))
        return []
    if not term.open_test_screen():
        check(f"{name}: the test screen opens", False, term.screen()[:400])
        term.quit()
        stop_engines(engine_runtime(folder))
        return []
    sent = key_holds(term, holds)
    got = typed_line(term.screen())
    check(f"{name}: reads {letters!r}", got == letters, f"read {got!r}")
    term.quit()
    term.close()
    stop_engines(engine_runtime(folder))  # the engine finishes the sound file as it ends
    if not bug:
        return []
    return hold_errors(check, name, wav, sent)


# Run in kitty as its program starts, as tapikeyer does: the probe, then the answers and the
# times of the first and the last read that brought them, in ms.
PROBE_TIMER = r"""
import os, select, sys, time, tty
tty.setraw(0)
start = time.monotonic()
os.write(1, b"\x1b[?u\x1b[c")
got, times = b"", []
while not got.endswith(b"c") and select.select([0], [], [], 2)[0]:
    got += os.read(0, 64)
    times.append((time.monotonic() - start) * 1000)
with open(sys.argv[1], "w") as f:
    f.write(f"{got!r} {times[0]:.1f} {times[-1]:.1f}\n" if times else "nothing 0 0\n")
"""


def probe_answers(kitty, folder):
    """kitty's answers to the probe while it draws its first frame; their times in ms."""
    timer = os.path.join(folder, "probe_timer.py")
    out = os.path.join(folder, "probe_times")
    with open(timer, "w") as f:
        f.write(PROBE_TIMER)
    kitty.launch(["/usr/bin/python3", timer, out])
    wait_until(lambda: kitty.kitty.poll() is not None, 10)
    kitty.close()
    try:
        with open(out) as f:
            got, first, last = f.read().rsplit(" ", 2)
    except (OSError, ValueError):
        return None
    return got, float(first), float(last)


def main():
    folder = tempfile.mkdtemp(prefix="tapikeyer-kitty-")
    kitty = None
    try:
        kitty = Kitty(folder)
        report = []
        for _ in range(5):
            answer = probe_answers(kitty, folder)
            check("kitty answers the flags before the device attributes",
                  answer is not None and answer[0] == repr(b"\x1b[?0u\x1b[?62;c"),
                  f"answered {answer}")
            if answer is not None:
                report.append(f"kitty's answers to the probe: the first {answer[1]:.1f} ms, "
                              f"the DA1 answer {answer[2]:.1f} ms after the probe")
        for term_name, make in (("kitty", lambda: kitty), ("tmux", lambda: Tmux(folder))):
            run_mode(make(), f"{term_name}, one key", folder, ONE_KEY, ONE_KEY_HOLDS,
                     ONE_KEY_LETTERS, False)
            errors = run_mode(make(), f"{term_name}, Bug", folder, BUG, BUG_HOLDS,
                              BUG_LETTERS, True)
            if errors:
                report.append(f"{term_name}: tone minus hold "
                              + ", ".join(f"{e:+.1f}" for e in errors) + " ms")
        for line in report:
            print(line)
    finally:
        if kitty is not None:
            kitty.shut_down()
        shutil.rmtree(folder, ignore_errors=True)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
