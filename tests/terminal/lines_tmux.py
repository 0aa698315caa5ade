#!/usr/bin/env python3
"""Switches on serial and parallel lines, in tmux on the wall clock: a preloaded shim gives
plain files a serial port's modem lines and a parallel port's status, and the test rewrites
them as a person closes the contacts. Letters typed on the test screen and the elements
sounded in one-key, Iambic and Bug mode; DTR and RTS up while the port is in use and back
after, a signal's end too; the panel and the exit for a device that is missing or no port.

Usage: lines_tmux.py TAPIKEYER LINE_SHIM"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from keying_common import (Report, Tmux, busy_wait, engine_runtime, stop_engines, tones,
                           typed_line)
from stop_engines import engines_of

TAPIKEYER, SHIM = sys.argv[1], sys.argv[2]
CTS, DSR = 0x20, 0x100  # TIOCM_CTS, TIOCM_DSR: the dot and the dash switch by default
SELECT = 0x10  # a parallel port's status bit, closed when pulled low
checks = Report()
check = checks.check


tmux = Tmux("lines")
screen, wait_for = tmux.screen, tmux.wait_for


def write(path, value):
    """Rewrites a control file in one step, so the shim never reads it half written."""
    with open(path + ".new", "w") as f:
        f.write(f"{value}\n")
    os.replace(path + ".new", path)


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except FileNotFoundError:
        return "(none)"


class Session:
    """tapikeyer in a private tmux server with the shim preloaded and a settings file."""

    def __init__(self, folder, settings, wav=None, panel=False):
        self.folder = folder
        self.lines = os.path.join(folder, "lines")
        self.status = os.path.join(folder, "status")
        self.serial_out = os.path.join(folder, "serial.out")
        self.parport_out = os.path.join(folder, "parport.out")
        self.tty = os.path.join(folder, "ttyFAKE")
        self.parport = os.path.join(folder, "parportFAKE")
        for path in (self.serial_out, self.parport_out):
            if os.path.exists(path):
                os.remove(path)
        self.parport_status = os.path.join(folder, "parport.status")
        for device in (self.tty, self.parport):
            open(device, "w").close()
        write(self.lines, 0)
        write(self.parport_status, 0x78)  # everything open: the inputs pulled up, BUSY low
        cfg = os.path.join(folder, "engine.cfg")
        with open(cfg, "w") as f:
            f.write("".join(f"{k} = {v}\n" for k, v in settings.items()))
        env = (f"LD_PRELOAD={SHIM} ASAN_OPTIONS=verify_asan_link_order=0 "
               f"TPK_SHIM_SERIAL={self.tty} TPK_SHIM_SERIAL_LINES={self.lines} "
               f"TPK_SHIM_SERIAL_OUT={self.serial_out} TPK_SHIM_PARPORT={self.parport} "
               f"TPK_SHIM_PARPORT_STATUS={self.parport_status} "
               f"TPK_SHIM_PARPORT_OUT={self.parport_out} SDL_AUDIODRIVER=none "
               f"XDG_RUNTIME_DIR={engine_runtime(folder)}")
        sound = f"--sound-file {wav}" if wav else ""
        self.err = os.path.join(folder, "stderr")
        tmux("kill-server")
        tmux("new-session", "-d", "-s", "m", "-x", "120" if panel else "100", "-y", "40",
             f"env {env} {TAPIKEYER} --state {cfg} {'' if panel else '--no-panel'} {sound} "
             f"2>{self.err}; sleep 30")
        wait_for("Words-per-Minute", 30)
        time.sleep(1)

    def open_test_screen(self):
        tmux("send-keys", "-t", "m", "T")
        wait_for("<Esc> when done", 20)
        time.sleep(0.3)

    def play(self, path, events):
        """events: (ms from start, value written to the control file)."""
        start = time.monotonic()
        for at_ms, value in events:
            busy_wait(start + at_ms / 1000)
            write(path, value)

    def close(self):
        tmux("send-keys", "-t", "m", "Escape")
        time.sleep(0.3)
        tmux("send-keys", "-t", "m", "Q")
        # The program has ended once its command has moved on to the sleep after it.
        end = time.monotonic() + 40
        while time.monotonic() < end and tmux(
                "display", "-p", "-t", "m", "#{pane_current_command}").stdout.strip() != "sleep":
            time.sleep(0.1)
        exit_text = read(self.err)
        tmux("kill-server")
        # The engine holds the lines until it ends.
        stop_engines(engine_runtime(self.folder))
        return exit_text


def holds(spans, closed, opened):
    """(start ms, end ms) spans as writes of the control file."""
    events = []
    for start, end in spans:
        events += [(start, closed), (end, opened)]
    return events


def main():
    folder = tempfile.mkdtemp(prefix="tapikeyer-lines-")
    try:
        com = {"wpm": 12, "interface": 2, "com1": os.path.join(folder, "ttyFAKE")}
        # 12 wpm: a dot is 100 ms. (name, settings, control writes, letters, tone lengths)
        cases = [
            ("one key on CTS: a short hold a dot, a long one a dash", {**com, "keys": 1},
             holds([(0, 60), (200, 500)], CTS, 0), "A", [60, 300]),
            ("Iambic: CTS held repeats dots", com, holds([(0, 450)], CTS, 0), "S",
             [100, 100, 100]),
            ("Bug: DSR is a straight key, as long as it is held", {**com, "pacing": 0},
             holds([(0, 700)], DSR, 0), "T", [700]),
            ("Iambic on LPT1's SELECT", {"wpm": 12, "interface": 6,
                                         "lpt1": os.path.join(folder, "parportFAKE")},
             holds([(0, 250)], 0x78 & ~SELECT, 0x78), "I", [100, 100]),
        ]
        for name, settings, events, letters, lengths in cases:
            wav = os.path.join(folder, "lines.wav")
            s = Session(folder, settings, wav)
            s.open_test_screen()
            lpt = settings["interface"] == 6
            if not lpt:
                check(f"{name}: DTR and RTS up while in use", read(s.serial_out) == "dtr=1 rts=1",
                      read(s.serial_out))
            else:
                check(f"{name}: the port claimed while in use", read(s.parport_out) == "claimed=1",
                      read(s.parport_out))
            s.play(s.parport_status if lpt else s.lines, events)
            end = time.monotonic() + 10
            while time.monotonic() < end and typed_line(screen()) != letters:
                time.sleep(0.1)
            time.sleep(1.0)  # nothing more comes
            got = typed_line(screen())
            check(f"{name}: reads {letters}", got == letters, f"read {got!r}")
            s.close()
            if not lpt:
                check(f"{name}: DTR and RTS back after exit", read(s.serial_out) == "dtr=0 rts=0",
                      read(s.serial_out))
            else:
                check(f"{name}: the port released after exit", read(s.parport_out) == "claimed=0",
                      read(s.parport_out))
            heard = [round(length) for _, length in tones(wav)]
            print(f"{name}: tones of {heard} ms")
            check(f"{name}: tones of {lengths} ms", len(heard) == len(lengths) and
                  all(abs(h - w) <= 5 for h, w in zip(heard, lengths)), f"heard {heard}")

        # The engine on its own, with no setup ever attached: the line is up as it starts.
        s = Session(folder, com)
        s.close()
        engine = os.path.join(os.path.dirname(TAPIKEYER), "tapikeyer-engine")
        alone = dict(os.environ, LD_PRELOAD=SHIM, ASAN_OPTIONS="verify_asan_link_order=0",
                     TPK_SHIM_SERIAL=s.tty, TPK_SHIM_SERIAL_LINES=s.lines,
                     TPK_SHIM_SERIAL_OUT=s.serial_out, SDL_AUDIODRIVER="none",
                     XDG_RUNTIME_DIR=engine_runtime(folder))
        subprocess.run([engine, "--state", os.path.join(folder, "engine.cfg"), "--no-sound"],
                       env=alone, capture_output=True)
        end = time.monotonic() + 10
        while time.monotonic() < end and read(s.serial_out) != "dtr=1 rts=1":
            time.sleep(0.05)
        check("the engine alone opens its line as it starts", read(s.serial_out) == "dtr=1 rts=1",
              read(s.serial_out))
        stop_engines(engine_runtime(folder))
        check("and puts DTR and RTS back as it ends", read(s.serial_out) == "dtr=0 rts=0",
              read(s.serial_out))

        # At the form, right after the start and with no keyboard key first, the engine's
        # line keys: W typed by the switch selects its item.
        s = Session(folder, {**com, "keys": 1})
        s.play(s.lines, holds([(0, 60), (200, 500), (600, 900)], CTS, 0))
        check("the line keys the form with no key typed first",
              wait_for("Words-per-Minute (", 10), screen())
        s.close()

        # Ended by a signal, to end or fatal, the engine still puts DTR and RTS back.
        for sig in ("TERM", "SEGV"):
            s = Session(folder, com)
            check(f"SIG{sig}: DTR and RTS up", read(s.serial_out) == "dtr=1 rts=1",
                  read(s.serial_out))
            for pid in engines_of(engine_runtime(folder)):
                os.kill(pid, getattr(signal, f"SIG{sig}"))
            time.sleep(1.5)
            check(f"SIG{sig}: DTR and RTS back", read(s.serial_out) == "dtr=0 rts=0",
                  read(s.serial_out))
            tmux("kill-server")
            stop_engines(engine_runtime(folder))

        # A sanitizer's build starts and ends too slowly under a loaded machine for these
        # sessions' waits; the default build runs them.
        if os.environ.get("TPK_LINES_NO_ERROR_CASES"):
            print("the error cases are left to the default build")
            return checks.close()
        # A device that is missing, and a file that is no serial port: named on the panel
        # with what to do, said once at exit, and [ and ] still key.
        plain = os.path.join(folder, "plain-file")
        open(plain, "w").close()
        for name, interface, setting, path, said in (
                ("missing", 2, "com1", os.path.join(folder, "ttyNONE"), "no device"),
                ("no serial port", 2, "com1", plain, "is no serial port"),
                ("no parallel port", 6, "lpt1", plain, "is no parallel port")):
            s = Session(folder, {"wpm": 12, "interface": interface, setting: path}, panel=True)
            shown = wait_for(said, 20)
            check(f"{name}: the panel names it", shown, screen())
            s.open_test_screen()
            tmux("send-keys", "-t", "m", "[")
            end = time.monotonic() + 10  # a dot, then the letter timeout, on a slow build too
            while time.monotonic() < end and typed_line(screen()) != "E":
                time.sleep(0.1)
            check(f"{name}: [ still keys", typed_line(screen()) == "E", typed_line(screen()))
            exit_text = s.close()
            check(f"{name}: said once at exit", exit_text.count(said) == 1 and
                  f"{setting.upper()}: " in exit_text and f"{setting} = PATH" in exit_text,
                  repr(exit_text))
    finally:
        tmux("kill-server")
        shutil.rmtree(folder, ignore_errors=True)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
