#!/usr/bin/python3
"""The engine keying from an X display of its own (Xvfb): setup runs in tmux inside an xterm,
the engine it starts takes ; and ' from the whole display, and the letters it types reach the
test screen through the xterm as typed keys. The user's keys go in by keycode through XTEST.
One key: holds read as held; Bug: a held dash key sounds as long as held, measured in a
--sound-file WAV against the holds as sent. The engine's --status names the display and the
keys it takes, and the key another program grabbed first. Skips (exit 77) only where Xvfb is missing.

Usage: x11_engine_setup.py TAPIKEYER TAPIKEYER_ENGINE"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "terminal"))
from keying_common import Report, busy_wait, engine_runtime, hold_errors, stop_engines, typed_line  # noqa: E402

TAPIKEYER, ENGINE = sys.argv[1], sys.argv[2]
if shutil.which("Xvfb") is None:
    print("SKIP: no Xvfb")
    sys.exit(77)
from Xlib import X, XK, display, error  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

KEYCODE = {";": 47, "'": 48}  # the physical keys: scan code + 8
ONE_KEY = {"wpm": 12, "keys": 1, "keymap": "0x0027,0x0027,0x0028,0x0030,0x0010,0x0020"}
BUG = {"wpm": 12, "pacing": 0}
# At 12 wpm a dot is 100 ms; in one-key mode a hold of two dots or more is a dash.
# (key, hold ms, pause after ms)
ONE_KEY_HOLDS = [(";", 60, 250), (";", 300, 700), (";", 320, 250), (";", 80, 700),
                 (";", 150, 250), (";", 260, 700), (";", 80, 700)]
ONE_KEY_LETTERS = "A N A E"  # the pauses of 700 ms are word spaces
BUG_HOLDS = [("'", ms, 700) for ms in (60, 150, 260, 330, 450, 600, 800, 1000)]
BUG_LETTERS = "E E T T T T T T"
checks = Report()
check = checks.check


def wait_until(done, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.05)
    return False


def end(process):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Desktop:
    """Xvfb, and setup in tmux in an xterm on it."""

    def __init__(self, folder):
        self.folder = folder
        self.xterm = None
        self.server = f"tpk-x11-{os.getpid()}"
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp"],
                                     pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.display_name = ":" + f.readline().strip()
        self.display = display.Display(self.display_name)
        self.env = dict(os.environ, DISPLAY=self.display_name, SDL_AUDIODRIVER="none",
                        XDG_RUNTIME_DIR=engine_runtime(folder))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.server, *args], capture_output=True,
                              text=True, env=self.env, timeout=30)

    def start(self, args):
        command = " ".join([TAPIKEYER, *args])
        self.xterm = subprocess.Popen(
            ["xterm", "-geometry", "104x45", "-e", "tmux", "-L", self.server, "-f", "/dev/null",
             "new-session", "-s", "m", command], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        if not wait_until(lambda: "Words-per-Minute" in self.screen()):
            return False
        self.focus()
        time.sleep(0.5)
        return True

    def focus(self):
        """This run's xterm, not one still going away."""
        found = subprocess.run(["xdotool", "search", "--sync", "--pid", str(self.xterm.pid)],
                               capture_output=True, text=True, env=self.env, timeout=30)
        for window in found.stdout.split():
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env,
                           timeout=30)
            break

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "m").stdout

    def key(self, keycode, down):
        xtest.fake_input(self.display, X.KeyPress if down else X.KeyRelease, keycode)
        self.display.sync()

    def tap(self, name, shift=False):
        keycode = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        if shift:
            self.key(50, True)
        self.key(keycode, True)
        time.sleep(0.03)
        self.key(keycode, False)
        if shift:
            self.key(50, False)

    def open_test_screen(self):
        self.tap("t", shift=True)
        return wait_until(lambda: "<Esc> when done" in self.screen())

    def quit(self):
        self.tap("Escape")
        time.sleep(0.3)
        self.tap("q", shift=True)
        wait_until(lambda: self.xterm.poll() is not None, 5)

    def close(self):
        try:
            self.tmux("kill-server")
        except subprocess.TimeoutExpired:
            pass
        end(self.xterm)

    def shut_down(self):
        self.close()
        end(self.xvfb)


def key_holds(desktop, holds):
    """Presses and releases at their times; the holds as sent, ms."""
    sent = []
    at = time.monotonic() + 0.2
    for key, hold_ms, pause_ms in holds:
        busy_wait(at)
        down = time.monotonic()
        desktop.key(KEYCODE[key], True)
        busy_wait(down + hold_ms / 1000)
        up = time.monotonic()
        desktop.key(KEYCODE[key], False)
        sent.append((up - down) * 1000)
        at = up + pause_ms / 1000
    time.sleep(2)  # the letter and its timeout
    return sent


def run_mode(desktop, name, settings, holds, letters, measure, grabbed=None):
    """grabbed: a key another program holds before the engine starts."""
    folder = desktop.folder
    root = desktop.display.screen().root
    if grabbed is not None:
        # The engine before may still hold it until the server sees that it has gone.
        for _ in range(100):
            refused = error.CatchError(error.BadAccess)
            root.grab_key(KEYCODE[grabbed], 0, True, X.GrabModeAsync, X.GrabModeAsync,
                          onerror=refused)
            desktop.display.sync()
            if refused.get_error() is None:
                break
            time.sleep(0.1)
    cfg = os.path.join(folder, "engine.cfg")
    wav = os.path.join(folder, "keyed.wav")
    with open(cfg, "w") as f:
        f.write("".join(f"{k} = {v}\n" for k, v in {**settings, "keyboard": "x11"}.items()))
    # The panel below the form (the xterm is tall enough for its rows of news).
    panel = [] if grabbed is not None else ["--no-panel"]
    if not desktop.start(["--state", cfg, *panel, "--sound-file", wav]):
        check(f"{name}: the form comes up", False, desktop.screen()[:400])
        desktop.close()
        stop_engines(engine_runtime(folder))
        return []
    status = subprocess.run([ENGINE, "--state", cfg, "--status"], capture_output=True, text=True,
                            env=desktop.env, timeout=30).stdout
    keys = "; and '" if settings.get("keys") != 1 else ";"
    if grabbed is not None:
        keys = f"'; {grabbed} is another program's"
    line = f"keyboard: x11 on {desktop.display_name}: takes {keys}"
    check(f"{name}: --status says the keys it takes", line in status.splitlines(), status)
    if grabbed is not None:
        shown = desktop.screen()
        row = f"Keyboard: x11 on {desktop.display_name}: takes {keys}"
        check(f"{name}: the panel tells the key another program holds", row in shown, shown)
        root.ungrab_key(KEYCODE[grabbed], 0)
        desktop.display.sync()
    if not desktop.open_test_screen():
        check(f"{name}: the test screen opens", False, desktop.screen()[:400])
        desktop.quit()
        desktop.close()
        stop_engines(engine_runtime(folder))
        return []
    sent = key_holds(desktop, holds)
    got = typed_line(desktop.screen())
    check(f"{name}: reads {letters!r}", got == letters, f"read {got!r}")
    desktop.quit()
    desktop.close()
    stop_engines(engine_runtime(folder))  # the engine finishes the sound file as it ends
    if not measure:
        return []
    return hold_errors(check, name, wav, sent)


class Hung(Exception):
    pass


def hung(signum, frame):
    raise Hung("the test hung; where:\n" + "".join(traceback.format_stack(frame)))


def main():
    folder = tempfile.mkdtemp(prefix="tapikeyer-x11-")
    desktop = None
    # Short of ctest's limit, so that what it started is cleaned up and where it hung is told.
    signal.signal(signal.SIGALRM, hung)
    signal.alarm(200)
    try:
        desktop = Desktop(folder)
        run_mode(desktop, "one key", ONE_KEY, ONE_KEY_HOLDS, ONE_KEY_LETTERS, False)
        # Bug keys with the dash key alone: the dot key held by another program meanwhile.
        errors = run_mode(desktop, "Bug", BUG, BUG_HOLDS, BUG_LETTERS, True, grabbed=";")
        if errors:
            print("x11: tone minus hold " + ", ".join(f"{e:+.1f}" for e in errors) + " ms")
    except Hung as e:
        check("the test ends", False, str(e))
    finally:
        signal.alarm(0)
        if desktop is not None:
            desktop.shut_down()
        stop_engines(engine_runtime(folder))
        shutil.rmtree(folder, ignore_errors=True)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
