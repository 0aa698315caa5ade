#!/usr/bin/env python3
"""TPK.EXE in DOSBox under what other programs do to it, seen by PROBE.COM at the moment it
matters: the timer rate set back by a program on its way out, a foreign INT 1Ch hook during
a key capture, gate calls back to back under the timer, and a Ctrl-Break DOS would find
during the engine's own DOS calls.

    dosbox_probes.py DOS_DIR TESTS_DIR [unittest arguments]

DOS_DIR holds TPK.EXE, TPK.symbols and TPKSETUP.COM, TESTS_DIR PROBE.COM and SCREEN.COM.
Exit status 77 (skipped) when DOSBox, Xvfb or xdotool is missing, with what to install.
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
PIT_HZ = 1193182
DIVISOR = 1193  # the engine's timer rate
BIOS_TICK = 65536
IMAGE_BYTES = 0x3000


def read_symbols():
    found = {}
    with open(os.path.join(DOS_DIR, "TPK.symbols")) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 3:
                found[fields[2]] = int(fields[0], 16)
    return found


class Probes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.symbols = read_symbols()

    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="tpk-probe-")
        self.dir = os.path.join(self.drive, "TAPKY")
        os.makedirs(self.dir)
        for name, where in (("TPK.EXE", DOS_DIR), ("TPKSETUP.COM", DOS_DIR),
                            ("PROBE.COM", TESTS_DIR), ("SCREEN.COM", TESTS_DIR)):
            shutil.copy(os.path.join(where, name), self.dir)

    def tearDown(self):
        if not os.environ.get("KEEP"):
            shutil.rmtree(self.drive, ignore_errors=True)

    def run_dosbox(self, commands, steps=None, timeout_s=60):
        with dosbox_session.DosBox(self.drive, ["cd \\TAPKY", *commands, "exit"]) as s:
            if steps:
                steps(s)
            if not s.wait_exit(timeout_s):
                self.fail("DOSBox did not reach the end of its commands:\n" + s.log())

    def output(self, name, record_bytes, images):
        path = os.path.join(self.dir, name)
        self.assertTrue(os.path.exists(path), f"PROBE wrote no {name}")
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), record_bytes + images * IMAGE_BYTES, name)
        return data[:record_bytes], [data[record_bytes + i * IMAGE_BYTES:][:IMAGE_BYTES]
                                     for i in range(images)]

    def variable(self, image, name, fmt):
        return struct.unpack_from(fmt, image, self.symbols[name])[0]

    def stack_used(self, image):
        """Bytes of the engine's stack ever written: it starts as zeros."""
        bottom, top = self.symbols["tpk_stack_bottom"], self.symbols["tpk_stack_top"]
        used = next((i for i in range(bottom, top) if image[i] != 0), top)
        return top - used

    def screen(self, name):
        path = os.path.join(self.dir, name)
        self.assertTrue(os.path.exists(path), f"no screen dump {name}")
        return "\n".join(dosbox_session.read_screen(path))

    def assert_engine_memory_whole(self, image, multiplex, what):
        """The engine's own variables as the loader set them, and its stack within bounds."""
        self.assertEqual(self.variable(image, "tpk_multiplex_id", "<B"), multiplex,
                         f"the multiplex number after {what}")
        for name in ("tpk_previous_timer", "tpk_previous_keyboard", "tpk_previous_multiplex"):
            vector = self.variable(image, name, "<I")
            self.assertNotIn(0x2020, (vector & 0xFFFF, vector >> 16), f"{name} after {what}")
        used = self.stack_used(image)
        room = self.symbols["tpk_stack_top"] - self.symbols["tpk_stack_bottom"]
        print(f"\nthe engine's stack after {what}: {used} of {room} bytes used",
              file=sys.stderr)
        self.assertLess(used, room, f"the engine's stack overran after {what}")

    def test_the_timer_rate_set_back_by_another_program_is_noticed_and_time_kept(self):
        # A game on its way out sets the BIOS's 18.2 Hz (65536); some set 60 Hz.
        rates = (65536, 19886)
        self.run_dosbox(["TPK /N"] + [f"PROBE R {rate} R{rate}.BIN" for rate in rates])
        clock = "_ZN12_GLOBAL__N_18clock_usE"
        for rate in rates:
            with self.subTest(rate=rate):
                record, (before, after) = self.output(f"R{rate}.BIN", 14, 2)
                elapsed, ticks_before, ticks_after, highest = struct.unpack("<IIIH", record)
                engine_us = (self.variable(after, clock, "<I") -
                             self.variable(before, clock, "<I")) & 0xFFFFFFFF
                true_us = elapsed * 1_000_000 / PIT_HZ
                ticks = ticks_after - ticks_before
                print(f"\nrate {rate}: {true_us / 1000:.1f} ms passed; the engine's clock "
                      f"{engine_us / 1000:.1f} ms, the BIOS {ticks} ticks "
                      f"({elapsed / BIOS_TICK:.1f} due), channel 0 at most {highest}",
                      file=sys.stderr)
                self.assertLessEqual(highest, DIVISOR, "the engine's rate is not back")
                self.assertLessEqual(abs(engine_us - true_us), 3000)
                self.assertLessEqual(abs(ticks - elapsed / BIOS_TICK), 1.0)

    def test_a_foreign_hook_in_a_capture_runs_off_the_engines_stack_and_keeps_its_registers(self):
        def press_when_ready(s):
            self.assertTrue(s.wait_file(os.path.join(self.dir, "READY.TXT"), 30),
                            "the probe did not reach the capture")
            time.sleep(1.0)  # the capture's wait, with the hook running 18 times a second
            s.keys("x")

        self.run_dosbox(["TPK /N", "PROBE C C.BIN", "TPK /U", "SCREEN OUT.BIN"],
                        press_when_ready)
        record, (image,) = self.output("C.BIN", 10, 1)
        answer, hooks, on_engine, lowest_sp, multiplex, multiplex_after = struct.unpack(
            "<HHHHBB", record)
        print(f"\ncapture: answer {answer:#06x}, INT 1Ch hooks {hooks}, on the engine's stack "
              f"{on_engine}, their lowest SP {lowest_sp:#06x}", file=sys.stderr)
        self.assertGreater(hooks, 5)
        # The hook's 700 bytes went on a stack that can take them, not the engine's.
        self.assertEqual(on_engine, 0)
        self.assertEqual(multiplex_after, multiplex, "the engine no longer answers")
        self.assert_engine_memory_whole(image, multiplex, "a capture under a 700-byte hook")
        self.assertIn("TPK unloaded.", self.screen("OUT.BIN"))
        # The upper halves the hook changed did not reach the gate's code: the key pressed
        # answers the capture (X, scan code 2Dh).
        self.assertEqual(answer, 0x002D)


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
