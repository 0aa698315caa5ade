#!/usr/bin/env python3
"""TPK.EXE's files in DOSBox: the handles it goes resident with, where it says it was loaded
from, and its settings file, TPK.CFG. What setup would show is read from the resident engine
itself by PROBE.COM (probe.S), so that most cases need no keys.

    dosbox_files.py DOS_DIR TESTS_DIR [unittest arguments]

DOS_DIR holds TPK.EXE and TPKSETUP.COM, TESTS_DIR SCREEN.COM, PROBE.COM and the preload
library that fills the disk. Exit status 77 (skipped) when DOSBox, Xvfb or xdotool is missing.
"""
import os
import shutil
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_session  # noqa: E402

DOS_DIR = TESTS_DIR = ""
START_S = 4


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
        self.dir = os.path.join(self.drive, "TAPKY")
        self.install(self.dir)

    def tearDown(self):
        shutil.rmtree(self.drive, ignore_errors=True)

    def install(self, folder):
        os.makedirs(folder, exist_ok=True)
        for name, where in (("TPK.EXE", DOS_DIR), ("TPKSETUP.COM", DOS_DIR),
                            ("SCREEN.COM", TESTS_DIR), ("PROBE.COM", TESTS_DIR)):
            shutil.copy(os.path.join(where, name), folder)

    def run_dosbox(self, commands, steps=None, folder="\\TAPKY", env=None):
        """Runs the commands in the folder and then `exit`."""
        with dosbox_session.DosBox(self.drive, [f"cd {folder}", *commands, "exit"]) as s:
            if env:
                s.env.update(env)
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

    def screen(self, name):
        self.read(name)
        return "\n".join(dosbox_session.read_screen(os.path.join(self.dir, name)))

    def test_the_resident_engine_keeps_no_handle_it_was_started_with(self):
        self.run_dosbox(["TPK /N > OUT.TXT", "PROBE H.BIN H", "TPK /U"])
        table = self.read("H.BIN")
        self.assertGreaterEqual(len(table), 5)
        self.assertEqual(table, b"\xff" * len(table), "handles left open: " + table.hex())
        self.assertIn(b"TPK: loaded", self.read("OUT.TXT"))

    def test_the_directory_and_name_are_where_it_was_loaded_from(self):
        # On the path too: DOS gives the program the path it found it at.
        places = [("KEYER", "C:\\KEYER"), ("", "C:\\"), ("TAPKY\\SUB", "C:\\TAPKY\\SUB")]
        commands = []
        for i, (folder, _) in enumerate(places):
            self.install(os.path.join(self.drive, *folder.split("\\")))
            commands += [f"cd \\{folder}", "TPK /N", f"PROBE S{i}.BIN S", "TPK /U"]
        os.makedirs(os.path.join(self.drive, "ELSE"))
        commands += ["cd \\ELSE", "PATH C:\\KEYER", "TPK /N", "\\KEYER\\PROBE S9.BIN S",
                     "TPK /U"]
        self.run_dosbox(commands)
        for i, (folder, shown) in enumerate(places):
            settings = snapshot(os.path.join(self.drive, *folder.split("\\"), f"S{i}.BIN"))
            self.assertEqual((settings["dir"], settings["name"]), (shown, "TPK.EXE"), folder)
        settings = snapshot(os.path.join(self.drive, "ELSE", "S9.BIN"))
        self.assertEqual((settings["dir"], settings["name"]), ("C:\\KEYER", "TPK.EXE"))


def main():
    global DOS_DIR, TESTS_DIR
    DOS_DIR, TESTS_DIR = sys.argv[1], sys.argv[2]
    missing = dosbox_session.missing_tools()
    if missing:
        print(f"SKIPPED: the DOSBox tests need {', '.join(missing)} (tools/install-deps "
              "installs them)")
        return 77
    program = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
