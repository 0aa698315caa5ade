"""What the keying tests on the wall clock share: a private tmux server, the bytes terminals
send for the keying keys, the checks that count, the test screen's typed characters and the
tones in a WAV."""
import os
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stop_engines import stop_engines  # noqa: E402

# Bytes a terminal sends: plain presses, and the keyboard protocol's press and release (flags 11).
PLAIN = {";": "3b", "'": "27"}
PRESS = {";": "1b 5b 35 39 75", "'": "1b 5b 33 39 75"}  # CSI 59 u, CSI 39 u
RELEASE = {";": "1b 5b 35 39 3b 31 3a 33 75", "'": "1b 5b 33 39 3b 31 3a 33 75"}


def engine_runtime(folder):
    """A runtime folder of the test's own, for the engine tapikeyer starts and leaves running:
    stop_engines(it) ends it, and only then is its sound file complete."""
    path = os.path.join(folder, "runtime")
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


class Tmux:
    """A tmux server of the test's own (its socket named for the test and the process), whose
    one window is 'm'."""

    def __init__(self, name):
        self.socket = f"tpk-{name}-{os.getpid()}"

    def __call__(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True)

    def screen(self):
        return self("capture-pane", "-p", "-t", "m").stdout

    def wait_for(self, pattern, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if pattern in self.screen():
                return True
            time.sleep(0.05)
        return False

    def wait_still(self):
        """Until the screen has not changed for half a second (50 s at most)."""
        last = self.screen()
        for _ in range(100):
            time.sleep(0.5)
            now = self.screen()
            if now == last:
                return
            last = now


class Report:
    """Checks that count, and the closing line."""

    def __init__(self):
        self.passed = self.failed = 0

    def check(self, what, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL: {what} {detail}")

    def close(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 else 1


def typed_line(text):
    """The test screen's typed characters: what follows its pattern box on the <Esc> row, on
    the PC's 80 columns (a panel may stand beside them)."""
    for line in text.splitlines():
        if "<Esc> \u2502" in line:
            return line[:80].split("\u2502", 2)[2].strip(" \u2591")
    return "(no test screen)"


def tones(wav_path):
    """Tones in a 16-bit mono WAV, (start ms, length ms): samples above half the loudest,
    split at 2 ms below it (a sine's zero crossings are shorter)."""
    with wave.open(wav_path) as w:
        rate = w.getframerate()
        data = w.readframes(w.getnframes())
    samples = memoryview(data).cast("h")
    half = max((abs(s) for s in samples), default=0) / 2
    found, start, quiet = [], None, 0
    if half == 0:
        return found
    for i, s in enumerate(samples):
        if abs(s) > half:
            if start is None:
                start = i
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet > rate // 500:
                found.append((start * 1000 / rate, (i - quiet - start) * 1000 / rate))
                start, quiet = None, 0
    return found


def hold_errors(check, name, wav_path, sent):
    """Each tone's length less its hold as sent (ms), checked: a tone a hold, the median within
    8 ms, none more than 20 ms off (a loaded machine delays a single event now and then)."""
    found = tones(wav_path)
    if len(found) != len(sent):
        check(f"{name}: a tone per hold", False, f"tones {found}, holds {sent}")
        return []
    errors = [length - held for (_, length), held in zip(found, sent)]
    shown = f"errors {[round(e, 1) for e in errors]} ms"
    check(f"{name}: tones as long as their holds, the median within 8 ms",
          abs(sorted(errors)[len(errors) // 2]) <= 8, shown)
    check(f"{name}: each tone within 20 ms of its hold", all(abs(e) <= 20 for e in errors), shown)
    return errors


def busy_wait(until):
    """Until a time.monotonic() moment, to the microsecond: a sleep can wake milliseconds late."""
    while time.monotonic() < until:
        pass
