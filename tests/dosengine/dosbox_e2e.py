#!/usr/bin/env python3
"""TPK.EXE and TPKSETUP.COM in DOSBox, used as a person would: TPK starts setup, a change is
saved and survives a new DOSBox, Quit leaves the engine resident, keyed letters reach a DOS
program, and the speaker's elements have the keyer's lengths.

    dosbox_e2e.py DOS_DIR TESTS_DIR HEADLESS [unittest arguments]

DOS_DIR holds TPK.EXE and TPKSETUP.COM, TESTS_DIR SCREEN.COM and KEYS.COM; HEADLESS is
tapikeyer-headless, which keys the same key times on the Linux engine for the comparison.
Exit status 77 (skipped) when DOSBox, Xvfb or xdotool is missing, with what to install.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_session  # noqa: E402
import wav_tones  # noqa: E402

DOS_DIR = TESTS_DIR = HEADLESS = ""
START_S = 4  # DOSBox's start and the program's, with room on a busy machine
MORSE = {"A": ".-", "E": ".", "I": "..", "M": "--", "P": ".--.", "R": ".-.", "S": "...",
         "T": "-", "N": "-."}
DOT_MS = 100  # 12 WPM, the built-in speed
KEYS = {".": "semicolon", "-": "apostrophe"}  # the built-in dot and dash keys


def paddle_script(word):
    """Taps of the two paddles, each let go well before its element ends, so the keyer times
    every element itself; gaps short of the Auto-SPACE inside the word, long after it."""
    script = []
    for letter in word:
        for element in MORSE[letter]:
            length = DOT_MS * (1 if element == "." else 3)
            script += [("down", KEYS[element]), ("sleep", 0.04), ("up", KEYS[element]),
                       ("sleep", (length + DOT_MS + 20) / 1000 - 0.04)]
        script += [("sleep", 0.35)]  # past the letter timeout (3 dots), short of 6
    script += [("sleep", 1.0)]  # the Auto-SPACE
    return script


def headless_run(script, wav):
    """The same steps as a key script of the headless runner, on its test screen: the letters
    its keying meter read and the tones of its WAV."""
    names = {"semicolon": ";", "apostrophe": "'"}
    keys, wait = ['"T"', "wait:500"], 0.0
    for step, value in script:
        if step == "sleep":
            wait += value
            continue
        keys += [f"wait:{round(wait * 1000)}", step, '"' + names[value] + '"']
        wait = 0.0
    keys.append(f"wait:{round(wait * 1000) + 1000}")
    out = subprocess.run([HEADLESS, "--dump", "keying", "--sound-file", wav, "--keys",
                          " ".join(keys)], capture_output=True, text=True, check=True).stdout
    letters = next(line.split(" ", 1)[1] for line in out.splitlines()
                   if line.startswith("letters "))
    return letters.strip('"'), wav_tones.tones(wav)


class DosBoxTest(unittest.TestCase):
    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="tpk-drive-")
        # Removed however the test ends, a failure in setUp included.
        self.addCleanup(shutil.rmtree, self.drive, ignore_errors=True)
        self.dir = os.path.join(self.drive, "TAPKY")
        os.makedirs(self.dir)
        for name, where in (("TPK.EXE", DOS_DIR), ("TPKSETUP.COM", DOS_DIR),
                            ("SCREEN.COM", TESTS_DIR), ("KEYS.COM", TESTS_DIR)):
            shutil.copy(os.path.join(where, name), self.dir)

    def run_dosbox(self, commands, steps):
        """Runs the commands in C:\\TAPKY and then `exit`; `steps(session)` drives it."""
        self.captures = os.path.join(self.drive, "captures")
        with dosbox_session.DosBox(self.drive, ["cd \\TAPKY", *commands, "exit"],
                                   captures=self.captures) as s:
            time.sleep(START_S)
            steps(s)
            if not s.wait_exit(30):
                self.fail("DOSBox did not reach the end of its commands:\n" + s.log())
            return s

    def screen(self, name):
        path = os.path.join(self.dir, name)
        self.assertTrue(os.path.exists(path), f"no screen dump {name}")
        return "\n".join(dosbox_session.read_screen(path))

    def quit_setup(self, s):
        s.keys("Escape", "q", "Return")
        time.sleep(1.5)

    def test_tpk_starts_setup_and_stays_resident_after_quit(self):
        self.run_dosbox(["TPK", "SCREEN FORM.BIN", "TPK /N", "SCREEN AGAIN.BIN"],
                        self.quit_setup)
        form = self.screen("FORM.BIN")
        # The version comes from the engine: an unlinked setup shows 0.00.
        self.assertIn("TapiKEYER  Version 0.90", form)
        self.assertRegex(form, r"Words-per-Minute +12 WPM")
        self.assertIn("TPK is loaded already.", self.screen("AGAIN.BIN"))

    def test_a_saved_change_survives_a_new_dosbox(self):
        def change_speed(s):
            s.keys("w", "2", "0", "Return")
            s.keys("s", "Return")
            time.sleep(1)
            self.quit_setup(s)

        self.run_dosbox(["TPK"], change_speed)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "TPK.CFG")))
        self.run_dosbox(["TPK", "SCREEN FORM.BIN"], self.quit_setup)
        self.assertRegex(self.screen("FORM.BIN"), r"Words-per-Minute +20 WPM")

    def test_an_unreadable_settings_file_is_said_and_the_built_in_values_used(self):
        with open(os.path.join(self.dir, "TPK.CFG"), "wb") as f:
            f.write(b"TPK\x01 not a settings record")
        self.run_dosbox(["TPK /N", "SCREEN LOAD.BIN", "TPK", "SCREEN FORM.BIN"],
                        self.quit_setup)
        self.assertIn("TPK: cannot read C:\\TAPKY\\TPK.CFG; built-in settings used.",
                      self.screen("LOAD.BIN"))
        self.assertRegex(self.screen("FORM.BIN"), r"Words-per-Minute +12 WPM")

    def test_unload_gives_everything_back_once(self):
        self.run_dosbox(["TPK /N", "TPK /U", "TPK /U", "TPK /?", "SCREEN OUT.BIN"],
                        lambda s: None)
        out = self.screen("OUT.BIN")
        self.assertIn("TPK unloaded.", out)
        self.assertIn("TPK is not loaded.", out)
        self.assertIn("TPK /U  unloads the engine", out)

    def test_keyed_letters_reach_a_dos_program_with_the_keyers_elements(self):
        def key(s):
            s.capture_sound()
            time.sleep(0.3)
            # DOSBox's speaker loses the start of the first tone after silence: a warm-up E.
            s.timed(paddle_script("E"))
            s.timed(paddle_script("PARIS"))
            s.capture_sound()
            time.sleep(0.5)
            s.type("ok")
            s.keys("Escape")

        s = self.run_dosbox(["TPK /N", "KEYS TYPED.TXT"], key)
        with open(os.path.join(self.dir, "TYPED.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"E PARIS ok")
        wavs = s.wav_files()
        self.assertEqual(len(wavs), 1, "no WAV capture")
        tones = wav_tones.tones(wavs[0])[1:]  # past the warm-up
        expected = [DOT_MS * (1 if e == "." else 3) for c in "PARIS" for e in MORSE[c]]
        measured = [round(length) for _, length, _ in tones]
        report = f"expected {expected}\nmeasured {measured}"
        print(f"\nelement lengths (ms) {report}", file=sys.stderr)
        self.assertEqual(len(measured), len(expected), report)
        for want, got in zip(expected, measured):
            # A tick of 1 ms at each end, and a half period of 2 ms in the measure.
            self.assertLessEqual(abs(want - got), 5, report)
        for _, _, hz in tones:
            self.assertLess(abs(hz - 250), 8)

        # The same key times through the Linux engine: the same letters, the same elements.
        letters, linux = headless_run(paddle_script("PARIS"), os.path.join(self.drive, "l.wav"))
        self.assertEqual(letters, "PARIS ")
        on_linux = [round(length) for _, length, _ in linux]
        deltas = [got - want for got, want in zip(measured, on_linux)]
        print(f"Linux engine (ms)     {on_linux}\nDOSBox less Linux (ms) {deltas}",
              file=sys.stderr)
        self.assertEqual(len(on_linux), len(measured))
        self.assertLessEqual(max(abs(d) for d in deltas), 5)

    def test_the_bugs_dash_sounds_and_reads_as_long_as_it_is_held(self):
        def key(s):
            # Code Pacing from Yes to No, saved; after a save Quit asks nothing.
            s.keys("p", "space", "s", "Return")
            time.sleep(1)
            s.keys("Escape", "q")
            time.sleep(2)
            s.capture_sound()
            time.sleep(0.3)
            s.timed(paddle_script("E"))  # the warm-up
            dash = KEYS["-"]
            s.timed([("down", dash), ("sleep", 0.03), ("up", dash), ("sleep", 0.17),
                     ("down", dash), ("sleep", 0.03), ("up", dash), ("sleep", 1.0),
                     ("down", dash), ("sleep", 0.7), ("up", dash), ("sleep", 1.0)])
            s.capture_sound()
            time.sleep(0.5)
            s.type("ok")
            s.keys("Escape")

        s = self.run_dosbox(["TPK", "KEYS TYPED.TXT"], key)
        with open(os.path.join(self.dir, "TYPED.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"E I T ok")  # two taps a dot each, a hold a dash
        measured = [round(length) for _, length, _ in wav_tones.tones(s.wav_files()[0])[1:]]
        print(f"\nBug's dash, held 30, 30 and 700 ms: tones of {measured} ms", file=sys.stderr)
        self.assertEqual(len(measured), 3, measured)
        for want, got in zip([30, 30, 700], measured):
            self.assertLessEqual(abs(want - got), 10, measured)

def main():
    global DOS_DIR, TESTS_DIR, HEADLESS
    DOS_DIR, TESTS_DIR, HEADLESS = sys.argv[1], sys.argv[2], sys.argv[3]
    missing = dosbox_session.missing_tools()
    if missing:
        print(f"SKIPPED: the DOSBox tests need {', '.join(missing)} (tools/install-deps "
              "installs them)")
        return 77
    program = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[4:]], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
