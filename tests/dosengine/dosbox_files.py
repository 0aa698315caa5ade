#!/usr/bin/env python3
"""TPK.EXE's files in DOSBox: the handles it goes resident with, where it says it was loaded
from, and its settings file, TPK.CFG. What setup would show is read from the resident engine
itself by LOOK.COM (look.S), so that most cases need no keys.

    dosbox_files.py DOS_DIR TESTS_DIR FULL_DISK HEADLESS [unittest arguments]

DOS_DIR holds TPK.EXE and TPKSETUP.COM, TESTS_DIR SCREEN.COM and LOOK.COM; FULL_DISK is the
library preloaded into DOSBox for a disk that takes writes it has no room for, HEADLESS
tapikeyer-headless, whose engine must read what TPK writes. Exit status 77 (skipped) when
DOSBox, Xvfb or xdotool is missing.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_session  # noqa: E402

DOS_DIR = TESTS_DIR = FULL_DISK = HEADLESS = ""
START_S = 4
BUILT_IN = {"keys": 2, "interface": 0, "pacing": 1, "iambic": 0, "wpm": 12, "tone": 250,
            "dir": "C:\\TAPKY", "name": "TPK.EXE", "macro": "DEF.TPM"}
# What a save writes for the built-in settings but one key on COM1 in Iambic mode B.
SAVED = ("# TapiKEYER engine settings\r\n"
         "keys = 1\r\ninterface = 2\r\npacing = 1\r\n"
         "keymap = 0x0036,0x0027,0x0028,0x0030,0x0010,0x0020\r\n"
         "wpm = 12\r\ntone = 250\r\nletter = 6\r\nspace = 12\r\nhelp = 1\r\n"
         "dir = C:\\TAPKY\r\nname = TPK.EXE\r\nmacro = DEF.TPM\r\nlimit = 256\r\n"
         "display = 0x0000\r\niambic = B\r\n").encode()


def old_form(wpm, directory="C:\\TAPKY", sum_delta=0):
    """A settings file of the binary form TPK wrote before: "TPK" 1, the record's size, the
    record as the engine held it (texts of 65 bytes), and a sum over it."""
    def text(t):
        return bytes([len(t)]) + t.encode().ljust(65, b"\0")
    record = (bytes([2, 0, 1, 0]) + struct.pack("<6H", 0x36, 0x27, 0x28, 0x30, 0x10, 0x20)
              + struct.pack("<5H", wpm, 250, 6, 12, 1) + text(directory) + text("TPK.EXE")
              + text("DEF.TPM") + struct.pack("<2H", 256, 0))
    assert len(record) == 228
    total = 0
    for b in record:
        total = (total * 31 + b) & 0xFFFF
    return b"TPK\x01" + struct.pack("<H", 228) + record + struct.pack("<H",
                                                                      (total + sum_delta) & 0xFFFF)


def black_share(path):
    """The share of the pixels of palette colour 0 (black) in a screenshot DOSBox took of a
    text screen (a PNG of 8-bit palette indexes)."""
    with open(path, "rb") as f:
        data = f.read()
    at, packed = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            packed += body
        at += 12 + length
    assert (depth, colour) == (8, 3), (depth, colour)
    raw = zlib.decompress(packed)
    black, prior, at = 0, bytearray(width), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + width])
        at += 1 + width
        for i in range(width):  # undo the row's filter, one byte a pixel
            a, b = line[i - 1] if i else 0, prior[i]
            c = prior[i - 1] if i else 0
            if kind == 4:
                p = a + b - c
                a = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (
                    b if abs(p - b) <= abs(p - c) else c)
            line[i] = (line[i] + [0, a, b, (a + b) // 2, a][kind]) & 255
        black += line.count(0)
        prior = line
    return black / (width * height)


def snapshot(path):
    """The settings in an engine's snapshot (keyer/snapshot.h's layout)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"TPKS", data[:8]
    interface, keys, pacing, iambic = data[6:10]
    keymap = struct.unpack_from("<6H", data, 10)
    wpm, tone, letter, space, help_on, limit, display = struct.unpack_from("<7H", data, 22)
    texts, at = [], 36
    for _ in range(3):
        texts.append(data[at + 1:at + 1 + data[at]].decode("latin-1"))
        at += 121
    return {"interface": interface, "keys": keys, "pacing": pacing, "iambic": iambic,
            "keymap": keymap, "wpm": wpm, "tone": tone, "letter": letter, "space": space,
            "help": help_on, "limit": limit, "display": display, "dir": texts[0],
            "name": texts[1], "macro": texts[2]}


class DosBoxFiles(unittest.TestCase):
    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="tpk-files-")
        # Removed however the test ends, a failure in setUp included.
        self.addCleanup(shutil.rmtree, self.drive, ignore_errors=True)
        self.dir = os.path.join(self.drive, "TAPKY")
        self.install(self.dir)

    def install(self, folder):
        os.makedirs(folder, exist_ok=True)
        for name, where in (("TPK.EXE", DOS_DIR), ("TPKSETUP.COM", DOS_DIR),
                            ("SCREEN.COM", TESTS_DIR), ("LOOK.COM", TESTS_DIR)):
            shutil.copy(os.path.join(where, name), folder)

    def run_dosbox(self, commands, steps=None, folder="\\TAPKY", env=None):
        """Runs the commands in the folder and then `exit`."""
        session = dosbox_session.DosBox(self.drive, [f"cd {folder}", *commands, "exit"])
        if env:
            session.env.update(env)
        with session as s:
            if steps:
                time.sleep(START_S)
                steps(s)
            if not s.wait_exit(60):
                self.fail("DOSBox did not reach the end of its commands:\n" + s.log())

    def read(self, name, folder=None):
        path = os.path.join(folder or self.dir, name)
        self.assertTrue(os.path.exists(path), f"no {name}")
        with open(path, "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def settings(self, name="S.BIN"):
        return snapshot(os.path.join(self.dir, name))

    def assert_settings(self, expected, name="S.BIN"):
        got = self.settings(name)
        self.assertEqual({k: got[k] for k in expected}, expected)

    def said(self, name="OUT.TXT"):
        return self.read(name).decode("latin-1")

    def files(self):
        return sorted(os.listdir(self.dir))

    def screen(self, name):
        self.read(name)
        return "\n".join(dosbox_session.read_screen(os.path.join(self.dir, name)))

    def test_the_resident_engine_keeps_no_handle_it_was_started_with(self):
        self.run_dosbox(["TPK /N > OUT.TXT", "LOOK H.BIN H", "TPK /U"])
        table = self.read("H.BIN")
        self.assertGreaterEqual(len(table), 5)
        self.assertEqual(table, b"\xff" * len(table), "handles left open: " + table.hex())
        self.assertIn(b"TPK: loaded", self.read("OUT.TXT"))

    def test_loads_and_unloads_do_not_use_up_the_file_table(self):
        # Each handle left open held an entry of DOS's file table; 130 rounds used DOSBox's up.
        self.write("ROUNDS.BAT", b"TPK /N > NUL\r\nTPK /U > NUL\r\n" * 140)
        self.run_dosbox(["CALL ROUNDS.BAT", "TPK /N > LAST.TXT", "TPK /U"])
        self.assertIn(b"TPK: loaded", self.read("LAST.TXT"))

    def test_the_directory_and_name_are_where_it_was_loaded_from(self):
        # On the path too: DOS gives the program the path it found it at.
        places = [("KEYER", "C:\\KEYER"), ("", "C:\\"), ("TAPKY\\SUB", "C:\\TAPKY\\SUB")]
        commands = []
        for i, (folder, _) in enumerate(places):
            self.install(os.path.join(self.drive, *folder.split("\\")))
            commands += [f"cd \\{folder}", "TPK /N", f"LOOK S{i}.BIN S", "TPK /U"]
        os.makedirs(os.path.join(self.drive, "ELSE"))
        commands += ["cd \\ELSE", "PATH C:\\KEYER", "TPK /N", "\\KEYER\\LOOK S9.BIN S",
                     "TPK /U"]
        self.run_dosbox(commands)
        for i, (folder, shown) in enumerate(places):
            settings = snapshot(os.path.join(self.drive, *folder.split("\\"), f"S{i}.BIN"))
            self.assertEqual((settings["dir"], settings["name"]), (shown, "TPK.EXE"), folder)
        settings = snapshot(os.path.join(self.drive, "ELSE", "S9.BIN"))
        self.assertEqual((settings["dir"], settings["name"]), ("C:\\KEYER", "TPK.EXE"))

    def test_a_text_file_edited_by_hand_is_in_force_after_a_load(self):
        # As EDIT leaves it, or as a Linux engine saved it: comments, blanks, LF or CR LF,
        # the Linux engine's own devices and keyboard, which the BIOS knows here.
        self.write("TPK.CFG", b"# my paddle\r\n\r\n  keys = 1\r\ninterface=2\niambic = B  \r\n"
                              b"wpm = 0x14\r\ncom1 = /dev/ttyUSB0\r\nkeyboard = x11\r\n"
                              b"lpt4 = /dev/parport3\r\n\x1a")
        self.run_dosbox(["TPK /N > OUT.TXT", "LOOK S.BIN S"])
        self.assert_settings({**BUILT_IN, "keys": 1, "interface": 2, "iambic": 1, "wpm": 20})
        self.assertEqual(self.said().splitlines(), ["TPK: loaded, resident bytes: " +
                                                    self.said().split(": ")[-1].strip()])

    def test_setup_shows_what_the_file_or_the_switches_set(self):
        def quit_setup(s):
            s.keys("Escape", "q", "Return")
            time.sleep(1.5)

        cases = [("TPK", b"keys = 1\r\ninterface = 2\r\niambic = B\r\n", "COM1"),
                 ("TPK /K:1 /I:GAME", b"", "GAME")]
        for command, cfg, interface in cases:
            with self.subTest(command):
                self.write("TPK.CFG", cfg)
                self.run_dosbox([command, "SCREEN FORM.BIN", "LOOK S.BIN S", "TPK /U"],
                                quit_setup)
                form = self.screen("FORM.BIN")
                self.assertRegex(form, r"Number of KEYs +1\n")
                self.assertRegex(form, r"KEY switch Interface +" + interface + "\n")
                self.assertEqual(self.settings()["iambic"], 1 if cfg else 0)

    def test_what_a_load_says_stays_on_the_screen_until_a_key_goes_on_to_setup(self):
        def black(s):
            """The black share of a screenshot taken now."""
            before = set(os.listdir(s.captures))
            s.xdotool("key", "ctrl+F5")
            for _ in range(50):
                shots = [n for n in os.listdir(s.captures) if n not in before]
                if shots:
                    time.sleep(0.3)  # written whole
                    return black_share(os.path.join(s.captures, shots[0]))
                time.sleep(0.1)
            self.fail("no screenshot")

        def look(s):
            # Until something is on the cleared screen, then a while longer: the form (blue
            # and grey) would have come by then.
            for _ in range(20):
                if black(s) < 0.999:
                    break
                time.sleep(0.5)
            time.sleep(2)
            self.shares.append(black(s))
            s.keys("space")
            time.sleep(2)
            s.keys("Escape", "q", "Return")
            time.sleep(1.5)

        self.shares = []
        # Said into a file, it is not on the screen to wait for.
        for cfg, tpk in ((b"keys = 1\r\n", "TPK"), (b"keys = 1\r\nwpm = 150\r\n", "TPK"),
                         (b"keys = 1\r\nwpm = 150\r\n", "TPK > OUT.TXT")):
            self.write("TPK.CFG", cfg)
            self.run_dosbox(["cls", tpk, "TPK /U"], look)
        form, messages, into_file = self.shares
        self.assertLess(form, 0.6, self.shares)
        self.assertGreater(messages, 0.9, self.shares)
        self.assertLess(into_file, 0.6, self.shares)
        self.assertIn("line 2, not used", self.said())

    def test_switches_set_the_keys_their_interface_and_the_iambic_mode(self):
        self.write("TPK.CFG", b"keys = 2\r\ninterface = 2\r\niambic = A\r\n")
        cases = [("/K:1 /I:GAME", {"keys": 1, "interface": 1, "iambic": 0}),
                 ("/i:lpt2 /m:b", {"keys": 2, "interface": 7, "iambic": 1}),
                 ("/I:KBD /K:2 /M:A", {"keys": 2, "interface": 0, "iambic": 0})]
        commands = []
        for i, (switches, _) in enumerate(cases):
            commands += [f"TPK {switches} /N", f"LOOK S{i}.BIN S", "TPK /U"]
        self.run_dosbox(commands)
        for i, (switches, expected) in enumerate(cases):
            with self.subTest(switches):
                self.assert_settings(expected, f"S{i}.BIN")

    def test_a_bad_switch_is_said_and_nothing_is_loaded(self):
        cases = [("/K:3", "TPK: /K takes 1 or 2."),
                 ("/I:COM5", "TPK: /I takes KBD, GAME, COM1..COM4 or LPT1..LPT4."),
                 ("/M", "TPK: /M takes A or B.")]
        commands = []
        for i, (switches, _) in enumerate(cases):
            commands += [f"TPK {switches} /N > OUT{i}.TXT", f"LOOK S{i}.BIN S"]
        commands += ["TPK /N > NUL", "TPK /K:1 > LATE.TXT", "TPK /U"]
        self.run_dosbox(commands)
        for i, (switches, message) in enumerate(cases):
            with self.subTest(switches):
                self.assertEqual(self.said(f"OUT{i}.TXT").strip(), message)
                self.assertNotIn(f"S{i}.BIN", self.files(), "an engine answered")
        self.assertIn("TPK is loaded already: /K, /I and /M are for its load", self.said("LATE.TXT"))

    def test_help_fits_80_columns(self):
        self.run_dosbox(["TPK /? > OUT.TXT"])
        lines = self.said().split("\r\n")
        self.assertIn("  /I:port", self.said())
        self.assertIn("  /M:A or /M:B   Iambic mode A or B", lines)
        self.assertLessEqual(max(len(line) for line in lines), 79)

    def test_a_line_that_cannot_be_read_is_said_with_its_number_and_the_rest_used(self):
        self.write("TPK.CFG", b"# three good lines, three bad\r\nwpm = 150\r\nkeys = 1\r\n"
                              b"sped = 20\r\ntone = 880\r\njust words\r\niambic = B\r\n")
        self.run_dosbox(["TPK /N > OUT.TXT", "LOOK S.BIN S"])
        self.assertEqual(self.said().splitlines()[:7], [
            "TPK: C:\\TAPKY\\TPK.CFG, line 2, not used:",
            "  wpm needs a number 1..99, not 150",
            "TPK: C:\\TAPKY\\TPK.CFG, line 4, not used:",
            "  no setting is named sped",
            "TPK: C:\\TAPKY\\TPK.CFG, line 6, not used:",
            "  not name = value",
            "TPK: the other lines are used; the first save keeps the file as TPK.BAD."])
        self.assert_settings({**BUILT_IN, "keys": 1, "tone": 880, "iambic": 1})

    def test_each_kind_of_bad_value_says_what_the_setting_takes(self):
        cases = [(b"keymap = 0x36,0x27", "keymap needs six words 0..0xFFFF separated by commas"),
                 (b"dir = c:\\tapky", "dir needs 2..18 of 0-9 A-Z : . [ \\ ] ^ _ { | } ~"),
                 (b"name = TPK.COM",
                  "name needs 3 of 0-9 A-Z : . [ \\ ] ^ _ { | } ~ then .EXE"),
                 (b"iambic = b", "iambic needs A or B"),
                 (b"keys = 0x100", "keys needs a number 1..2")]
        self.write("TPK.CFG", b"\r\n".join(line for line, _ in cases) + b"\r\n")
        self.run_dosbox(["TPK /N > OUT.TXT", "LOOK S.BIN S"])
        said = self.said().splitlines()
        for number, (line, why) in enumerate(cases, 1):
            with self.subTest(line):
                at = said.index(f"TPK: C:\\TAPKY\\TPK.CFG, line {number}, not used:")
                value = line.split(b"= ")[1].decode()
                self.assertEqual(said[at + 1], f"  {why}, not {value}")
        self.assert_settings(BUILT_IN)

    def test_a_save_writes_the_text_that_the_linux_engine_reads(self):
        self.run_dosbox(["TPK /K:1 /I:COM1 /M:B /N", "LOOK W.BIN W", "TPK /U"])
        self.assertEqual(self.read("W.BIN"), b"\x01\x00")
        self.assertEqual(self.read("TPK.CFG"), SAVED)
        self.assertNotIn("TPK.$$$", self.files())
        self.assertNotIn("TPK.BAD", self.files())
        linux = subprocess.run([HEADLESS, "--state", os.path.join(self.dir, "TPK.CFG"),
                                "--dump", "settings", "--keys", ""], capture_output=True,
                               text=True, check=True).stdout
        self.assertIn(SAVED.decode().replace("\r\n", "\n").split("\n", 1)[1], linux)

    def test_a_save_writes_each_kind_of_value_as_it_was_read(self):
        # The ends of the ranges, hex words, an E0 key, a root folder.
        lines = ["keys = 2", "interface = 9", "pacing = 0",
                 "keymap = 0xE01D,0x0000,0xFFFF,0x00F0,0x0080,0x0040", "wpm = 99",
                 "tone = 16000", "letter = 198", "space = 8", "help = 0", "dir = C:\\",
                 "name = A_B.EXE", "macro = {~}.TPM", "limit = 8190", "display = 0xABCD",
                 "iambic = B"]
        self.write("TPK.CFG", "\n".join(lines).encode())
        self.run_dosbox(["TPK /N > OUT.TXT", "LOOK W.BIN W", "TPK /U"])
        self.assertNotIn("not used", self.said())
        self.assertEqual(self.read("TPK.CFG").decode().split("\r\n")[1:-1], lines)

    def test_a_file_of_the_old_binary_form_is_read_and_saved_as_text(self):
        self.write("TPK.CFG", old_form(wpm=20, directory="D:\\KEYS"))
        self.run_dosbox(["TPK /N > OUT.TXT", "LOOK S.BIN S"])
        self.assertIn("TPK: C:\\TAPKY\\TPK.CFG was in the old form: saved as text.", self.said())
        self.assert_settings({**BUILT_IN, "wpm": 20, "dir": "D:\\KEYS"})
        text = self.read("TPK.CFG").decode()
        self.assertIn("\r\nwpm = 20\r\n", text)
        self.assertIn("\r\ndir = D:\\KEYS\r\n", text)

    def test_the_saved_directory_and_name_go_over_where_it_was_loaded_from(self):
        self.write("TPK.CFG", b"dir = D:\\KEYS\r\nname = KEY.EXE\r\n")
        self.run_dosbox(["TPK /N", "LOOK S.BIN S"])
        self.assert_settings({"dir": "D:\\KEYS", "name": "KEY.EXE"})

    def test_a_file_that_cannot_be_read_is_kept_as_tpk_bad_by_the_first_save(self):
        cases = [("bad sum", old_form(wpm=20, sum_delta=1), "cannot read"),
                 ("bad line", b"wpm = 20\r\nkeys = 3\r\n", "line 2, not used:"),
                 ("old TPK.BAD", b"wpm = 0\r\n", "line 1, not used")]
        for name, data, said in cases:
            with self.subTest(name):
                self.write("TPK.CFG", data)
                if name == "old TPK.BAD":
                    self.write("TPK.BAD", b"an older copy")
                self.run_dosbox(["TPK /N > OUT.TXT", "LOOK W.BIN W", "LOOK W2.BIN W",
                                 "TPK /U"])
                self.assertIn(said, self.said())
                self.assertIn("the first save keeps the file as TPK.BAD.", self.said())
                self.assertEqual(self.read("W.BIN"), b"\x01\x00")
                self.assertEqual(self.read("TPK.BAD"), data, "the copy is not the file read")
                self.assertTrue(self.read("TPK.CFG").startswith(b"# TapiKEYER engine settings"))
                self.assertNotIn("TPK.$$$", self.files())
                os.remove(os.path.join(self.dir, "TPK.BAD"))

    def test_a_leftover_temporary_file_is_taken_only_whole_and_only_without_tpk_cfg(self):
        whole = SAVED.replace(b"wpm = 12", b"wpm = 30")
        cases = [("whole", None, whole, "TPK: settings from a save cut short: C:\\TAPKY\\TPK.$$$",
                  30),
                 ("cut short", None, whole[:len(whole) // 2],
                  "TPK: cannot read C:\\TAPKY\\TPK.$$$; built-in settings used.", 12),
                 ("beside TPK.CFG", b"wpm = 25\r\n", whole, "", 25)]
        for name, cfg, temporary, said, wpm in cases:
            with self.subTest(name):
                if cfg is not None:
                    self.write("TPK.CFG", cfg)
                self.write("TPK.$$$", temporary)
                self.run_dosbox(["TPK /N > OUT.TXT", "LOOK S.BIN S", "TPK /U"])
                self.assertEqual(self.settings()["wpm"], wpm)
                if said:
                    self.assertIn(said, self.said())
                self.assertNotIn("TPK.CFG", self.said().replace("TPK.CFG, line", ""))
                for leftover in ("TPK.CFG", "TPK.$$$"):
                    if leftover in self.files():
                        os.remove(os.path.join(self.dir, leftover))

    def test_a_tpk_cfg_that_is_a_directory_is_said_and_no_save_leaves_a_file_for_the_next(self):
        os.makedirs(os.path.join(self.dir, "TPK.CFG"))
        self.run_dosbox(["TPK /K:1 /N > OUT.TXT", "LOOK W.BIN W", "TPK /U", "TPK /N > NUL",
                         "LOOK S.BIN S", "TPK /U"])
        self.assertIn("TPK: C:\\TAPKY\\TPK.CFG is a directory; built-in settings used, and "
                      "none saved.", self.said())
        self.assertEqual(self.read("W.BIN"), b"\x00\x00")
        self.assertTrue(os.path.isdir(os.path.join(self.dir, "TPK.CFG")))
        self.assertNotIn("TPK.$$$", self.files())
        self.assertNotIn("TPK.BAD", self.files())
        self.assertEqual(self.settings()["keys"], 2, "the failed save held")

    def test_a_disk_that_takes_writes_it_has_no_room_for_keeps_the_old_file(self):
        self.write("TPK.CFG", b"wpm = 20\r\n")
        self.run_dosbox(["TPK /K:1 /N", "LOOK W.BIN W", "TPK /U"],
                        env={"LD_PRELOAD": FULL_DISK})
        self.assertEqual(self.read("W.BIN"), b"\x00\x00")
        self.assertEqual(self.read("TPK.CFG"), b"wpm = 20\r\n")
        self.assertNotIn("TPK.$$$", self.files())


def main():
    global DOS_DIR, TESTS_DIR, FULL_DISK, HEADLESS
    DOS_DIR, TESTS_DIR, FULL_DISK, HEADLESS = sys.argv[1:5]
    missing = dosbox_session.missing_tools()
    if missing:
        print(f"SKIPPED: the DOSBox tests need {', '.join(missing)} (tools/install-deps "
              "installs them)")
        return 77
    program = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[5:]], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
