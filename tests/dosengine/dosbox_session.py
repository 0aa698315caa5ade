"""DOSBox under a display of its own (Xvfb), driven as a person would drive it.

Keys go in through XTEST once the window has focus, so the guest sees true make and break
codes. Files on the mounted drive C: are the test's way to read what happened inside.
"""
import os
import shutil
import subprocess
import tempfile
import time

TOOLS = {"dosbox": "dosbox", "Xvfb": "xvfb", "xdotool": "xdotool"}


def missing_tools():
    return [package for tool, package in TOOLS.items() if shutil.which(tool) is None]


CONFIG = """[sdl]
fullscreen=false
output=surface
usescancodes=true
[dosbox]
machine={machine}
captures={captures}
memsize=4
[cpu]
core=normal
cycles=fixed {cycles}
[render]
frameskip=0
aspect=false
scaler=none
[mixer]
nosound=true
rate=44100
[speaker]
pcspeaker=true
pcrate=44100
tandy=off
disney=false
[joystick]
joysticktype=none
[autoexec]
mount c "{drive}"
c:
{commands}
"""


class DosBox:
    def __init__(self, drive, commands, machine="svga_s3", cycles=20000, captures=None):
        self.drive = drive
        self.work = tempfile.mkdtemp(prefix="dosbox-")
        self.captures = captures or os.path.join(self.work, "captures")
        os.makedirs(self.captures, exist_ok=True)
        self.commands = commands
        self.machine = machine
        self.cycles = cycles
        self.xvfb = None
        self.dosbox = None
        self.window = None
        # What a sound server's client may make where no session gives it a folder stays in
        # the session's own.
        self.env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_RUNTIME_DIR=self.work,
                        HOME=self.work)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        display_r, display_w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(display_w), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=(display_w,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(display_w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(display_r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(display_r)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        conf = os.path.join(self.work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONFIG.format(machine=self.machine, captures=self.captures, cycles=self.cycles,
                                  drive=self.drive, commands="\n".join(self.commands)))
        # DOSBox now and then fails to open its window on a display that has just started.
        for _ in range(3):
            with open(os.path.join(self.work, "dosbox.log"), "w") as log:
                self.dosbox = subprocess.Popen(["dosbox", "-conf", conf], env=self.env,
                                               stdout=log, stderr=subprocess.STDOUT)
            for _ in range(100):
                found = self.xdotool("search", "--class", "dosbox", check=False).split()
                if found:
                    self.window = found[0]
                    break
                if self.dosbox.poll() is not None:
                    break
                time.sleep(0.1)
            if self.window:
                break
            self.dosbox.kill()
            self.dosbox.wait()
        if not self.window:
            raise RuntimeError("no DOSBox window")
        self.xdotool("windowfocus", "--sync", self.window, check=False)

    def xdotool(self, *args, check=True):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and done.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(args)}: {done.stderr}")
        return done.stdout

    def keys(self, *names):
        """Key presses, each pressed and let go, through XTEST."""
        self.xdotool("key", "--delay", "60", *names)

    def type(self, text):
        self.xdotool("type", "--delay", "80", text)

    def timed(self, script):
        """One xdotool run of keydown/keyup/sleep steps, so that only its own timing counts:
        [("down", "semicolon"), ("sleep", 0.1), ("up", "semicolon"), ...]."""
        args = []
        for step, value in script:
            if step == "sleep":
                args += ["sleep", f"{value:.3f}"]
            else:
                args += ["key" + step, "--delay", "0", value]
        self.xdotool(*args)

    def capture_sound(self):
        """Starts or stops DOSBox's WAV capture (Ctrl-F6)."""
        self.xdotool("key", "--delay", "0", "ctrl+F6")

    def wav_files(self):
        return sorted(os.path.join(self.captures, n) for n in os.listdir(self.captures)
                      if n.endswith(".wav"))

    def wait_file(self, path, timeout_s=20):
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if os.path.exists(path):
                return True
            time.sleep(0.1)
        return False

    def wait_exit(self, timeout_s=30):
        try:
            self.dosbox.wait(timeout=timeout_s)
            return True
        except subprocess.TimeoutExpired:
            return False

    def log(self):
        with open(os.path.join(self.work, "dosbox.log")) as f:
            return f.read()

    def close(self):
        if self.dosbox is not None and self.dosbox.poll() is None:
            self.dosbox.kill()
            self.dosbox.wait()
        # Asked to end, Xvfb removes its socket in /tmp/.X11-unix; killed, it leaves it.
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def read_screen(path):
    """The 80x25 characters of a SCREEN.COM dump, one string a row."""
    with open(path, "rb") as f:
        data = f.read()
    return ["".join(chr(data[(r * 80 + c) * 2]) if 32 <= data[(r * 80 + c) * 2] < 127 else " "
                    for c in range(80)).rstrip() for r in range(25)]
