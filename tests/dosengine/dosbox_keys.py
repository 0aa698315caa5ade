#!/usr/bin/env python3
"""TPK.EXE's keyboard in DOSBox beside programs that make its hard moments: keys while the
engine saves its settings inside DOS, a game that takes the keyboard interrupt, a keyboard
handler in service while the engine would type, and a full BIOS keyboard buffer.

    dosbox_keys.py DOS_DIR TESTS_DIR [unittest arguments]

DOS_DIR holds TPK.EXE and TPKSETUP.COM, TESTS_DIR the test programs (KEYS.COM, SAVER.COM,
GAME.COM, RACE.COM, FULL.COM). Exit status 77 (skipped) when DOSBox, Xvfb or xdotool is
missing.
"""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_session  # noqa: E402
import wav_tones  # noqa: E402
from dosbox_e2e import DOT_MS, KEYS, START_S, paddle_script  # noqa: E402

DOS_DIR = TESTS_DIR = ""
PROGRAMS = ("KEYS.COM", "SAVER.COM", "GAME.COM", "RACE.COM", "FULL.COM")
ERROR_TONE = [100, 100, 300, 300, 100, 100]  # ..--.. at 12 WPM


def lengths(wav):
    return [round(length) for _, length, _ in wav_tones.tones(wav)]


class KeyboardTest(unittest.TestCase):
    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="tpk-drive-")
        # Removed however the test ends, a failure in setUp included.
        self.addCleanup(shutil.rmtree, self.drive, ignore_errors=True)
        self.dir = os.path.join(self.drive, "TAPKY")
        os.makedirs(self.dir)
        for name, where in (("TPK.EXE", DOS_DIR), ("TPKSETUP.COM", DOS_DIR),
                            *((name, TESTS_DIR) for name in PROGRAMS)):
            shutil.copy(os.path.join(where, name), self.dir)

    def run_dosbox(self, commands, steps):
        """Runs the commands in C:\\TAPKY and then `exit`; `steps(session)` drives it."""
        with dosbox_session.DosBox(self.drive, ["cd \\TAPKY", *commands, "exit"],
                                   captures=os.path.join(self.drive, "captures")) as s:
            time.sleep(START_S)
            steps(s)
            if not s.wait_exit(30):
                self.fail("DOSBox did not reach the end of its commands:\n" + s.log())
            return s

    def typed(self, name="TYPED.TXT"):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def test_keys_while_the_engine_saves_inside_dos_are_keyed_after_it(self):
        # SAVER calls ENG_SAVE back to back: nearly every stroke comes while the engine is
        # inside DOS with the interrupts on.
        def key(s):
            s.keys("s")
            time.sleep(0.3)
            s.timed(paddle_script("PARIS"))
            time.sleep(2)  # SAVER's 8 s are over
            s.type("ok")
            s.keys("Escape")

        self.run_dosbox(["TPK /N", "SAVER", "KEYS TYPED.TXT"], key)
        self.assertEqual(self.typed(), b"PARIS ok")

    def test_a_key_let_go_under_a_game_is_let_go(self):
        # Code Pacing to No (the Bug): the dash paddle is a straight contact, held as long as
        # the engine holds it.
        def key(s):
            s.keys("p", "space", "s", "Return")
            time.sleep(1)
            s.keys("Escape", "q")
            time.sleep(2)
            s.capture_sound()
            time.sleep(0.3)
            s.timed(paddle_script("E"))  # DOSBox's speaker loses the first tone's start
            dot, dash = KEYS["."], KEYS["-"]
            # Held past the let-go's 1.5 s while the keyboard repeats it: held throughout.
            s.timed([("down", dash), ("sleep", 2.5), ("up", dash), ("sleep", 1.0)])
            # The dot paddle held 3 s with the dash tapped on top: the keyboard repeats
            # neither after the tap, and the dots go on all the same.
            s.timed([("down", dot), ("sleep", 0.3), ("down", dash), ("sleep", 0.04),
                     ("up", dash), ("sleep", 2.66), ("up", dot), ("sleep", 1.0)])
            # Pressed before GAME takes the keyboard 1 s after "g", let go inside it.
            s.keys("g")
            s.timed([("down", dash), ("sleep", 2.0), ("up", dash), ("sleep", 3.0)])
            s.timed(paddle_script("E"))
            s.capture_sound()
            time.sleep(0.5)
            s.type("ok")
            s.keys("Escape")

        s = self.run_dosbox(["TPK", "GAME", "KEYS TYPED.TXT"], key)
        # GAME read what was keyed before "g" while it waited for it.
        self.assertEqual(self.typed(), b"T E ok")
        tones = wav_tones.tones(s.wav_files()[0])[1:]
        measured = [round(length) for _, length, _ in tones]
        print(f"\ndash held 2.5 s, dots held 3 s, dash let go under GAME, dot: {measured} ms",
              file=sys.stderr)
        self.assertLessEqual(abs(measured[0] - 2500), 10, measured)
        under_game = next(i for i in range(1, len(tones)) if measured[i] > 2000)
        dots = tones[1:under_game]
        held_ms = dots[-1][0] + dots[-1][1] - dots[0][0]
        self.assertGreater(held_ms, 2800, measured)
        self.assertEqual(len(measured), under_game + 2, measured)
        self.assertLessEqual(abs(measured[-1] - DOT_MS), 5, measured)

    def test_the_engine_does_not_type_while_a_keyboard_handler_is_in_service(self):
        # The letter is due 400 ms after the dot's press; RACE's window opens at the Shift's
        # press 250 ms after it and lasts about 440 ms.
        def key(s):
            s.keys("r")
            time.sleep(0.5)
            dot = KEYS["."]
            s.timed([("down", dot), ("sleep", 0.04), ("up", dot), ("sleep", 0.21),
                     ("down", "Shift_L"), ("sleep", 0.05), ("up", "Shift_L"), ("sleep", 1.5)])
            s.type("ok")
            s.keys("Escape")

        self.run_dosbox(["TPK /N", "RACE TYPED.TXT"], key)
        self.assertEqual(self.typed(), b"rE ok windows=1 races=0")

    def test_a_letter_keyed_into_a_full_buffer_sounds_the_error_tone(self):
        def key(s):
            s.capture_sound()
            time.sleep(0.3)
            s.timed(paddle_script("E"))  # the warm-up, which FULL reads while it waits
            s.keys("f")
            time.sleep(0.3)
            s.timed(paddle_script("E"))
            time.sleep(3.0)  # both error tones are over
            s.capture_sound()
            time.sleep(0.5)
            s.keys("Escape")

        s = self.run_dosbox(["TPK /N", "FULL KEPT.TXT", "KEYS TYPED.TXT"], key)
        # The buffer holds what it held; the letter and its Auto-SPACE each sound the error
        # tone, the second three dots after the first.
        self.assertEqual(self.typed("KEPT.TXT"), b"x" * 15)
        measured = lengths(s.wav_files()[0])[1:]
        print(f"\na letter into a full buffer: {measured} ms", file=sys.stderr)
        expected = [DOT_MS] + ERROR_TONE + ERROR_TONE
        self.assertEqual(len(measured), len(expected), measured)
        for want, got in zip(expected, measured):
            self.assertLessEqual(abs(want - got), 5, measured)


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
