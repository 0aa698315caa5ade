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
IMAGE_BYTES = 0x3600  # the resident part, up to its limit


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
        # Removed however the test ends, a failure in setUp included.
        self.addCleanup(shutil.rmtree, self.drive, ignore_errors=True)
        self.dir = os.path.join(self.drive, "TAPKY")
        os.makedirs(self.dir)
        for name, where in (("TPK.EXE", DOS_DIR), ("TPKSETUP.COM", DOS_DIR),
                            ("PROBE.COM", TESTS_DIR), ("SCREEN.COM", TESTS_DIR)):
            shutil.copy(os.path.join(where, name), self.dir)

    def run_dosbox(self, commands, steps=None, timeout_s=120):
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

    def assert_engine_memory_whole(self, image, what, multiplex=None):
        """The engine's own variables as the loader set them, its code and constants as
        built, and its stack within bounds."""
        found = self.variable(image, "tpk_multiplex_id", "<B")
        if multiplex is None:
            self.assertGreaterEqual(found, 0xC0, f"the multiplex number after {what}")
        else:
            self.assertEqual(found, multiplex, f"the multiplex number after {what}")
        for name in ("tpk_previous_timer", "tpk_previous_keyboard", "tpk_previous_multiplex"):
            vector = self.variable(image, name, "<I")
            self.assertNotIn(0x2020, (vector & 0xFFFF, vector >> 16), f"{name} after {what}")
        with open(os.path.join(DOS_DIR, "TPK.EXE"), "rb") as f:
            exe = f.read()
        built = exe[struct.unpack_from("<H", exe, 8)[0] * 16:]  # past the MZ header
        code_end = self.symbols["__rodata_end"]
        self.assertTrue(image[:code_end] == built[:code_end],
                        f"the engine's code and constants changed after {what}")
        used = self.stack_used(image)
        room = self.symbols["tpk_stack_top"] - self.symbols["tpk_stack_bottom"]
        print(f"\nthe engine's stack after {what}: {used} of {room} bytes used",
              file=sys.stderr)
        # Room left for a handler on top of the deepest frames seen.
        self.assertLessEqual(used, room - 128, f"the engine's stack is near full after {what}")

    def test_the_timer_rate_another_program_set_is_noticed_and_time_kept(self):
        # A game on its way out sets the BIOS's 18.2 Hz (65536); some set 60 Hz. One that
        # still runs over the engine's INT 8 keeps the rate it set.
        cases = (("R", 65536, True), ("R", 19886, True), ("H", 19886, False))
        self.run_dosbox(["TPK /N"] + [f"PROBE {mode} {rate} {mode}{rate}.BIN"
                                      for mode, rate, _ in cases])
        clock = "_ZN12_GLOBAL__N_18clock_usE"
        for mode, rate, put_back in cases:
            with self.subTest(rate=rate, over_the_engine=mode == "H"):
                record, (before, after) = self.output(f"{mode}{rate}.BIN", 14, 2)
                elapsed, ticks_before, ticks_after, highest = struct.unpack("<IIIH", record)
                engine_us = (self.variable(after, clock, "<I") -
                             self.variable(before, clock, "<I")) & 0xFFFFFFFF
                true_us = elapsed * 1_000_000 / PIT_HZ
                ticks = ticks_after - ticks_before
                print(f"\n{mode} {rate}: {true_us / 1000:.1f} ms passed; the engine's clock "
                      f"{engine_us / 1000:.1f} ms, the BIOS {ticks} ticks "
                      f"({elapsed / BIOS_TICK:.1f} due), channel 0 at most {highest}",
                      file=sys.stderr)
                if put_back:
                    self.assertLessEqual(highest, DIVISOR, "the engine's rate is not back")
                else:
                    self.assertGreater(highest, DIVISOR, "the rate was taken from its owner")
                # A tick of phase at each end, and the other rate's tick in whole ticks.
                self.assertLessEqual(abs(engine_us - true_us), 4000)
                self.assertLessEqual(abs(ticks - elapsed / BIOS_TICK), 1.5)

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
        self.assertGreater(hooks, 0)
        # The hook's 700 bytes went on a stack that can take them, not the engine's.
        self.assertEqual(on_engine, 0)
        self.assertEqual(multiplex_after, multiplex, "the engine no longer answers")
        self.assert_engine_memory_whole(image, "a capture under a 700-byte hook", multiplex)
        self.assertIn("TPK unloaded.", self.screen("OUT.BIN"))
        # The upper halves the hook changed did not reach the gate's code: the key pressed
        # answers the capture (X, scan code 2Dh).
        self.assertEqual(answer, 0x002D)

    def test_the_gates_wait_gives_back_every_32_bit_register_a_foreign_handler_changed(self):
        at, back, top = (self.symbols[n] for n in
                         ("tpk_let_in", "tpk_break_entry", "tpk_stack_top"))
        self.run_dosbox(["TPK /N", f"PROBE L {at} {back} {top - 16} L.BIN"])
        record, _ = self.output("L.BIN", 30, 0)
        *registers, clobbers = struct.unpack("<7IH", record)
        sent = [0xA1B20001, 0xB2C3D4E5, 0xC3D4E5F6, 0xD4E5F607, 0xE5F60718, 0xF6071829,
                0x0718293A]
        names = ["EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP"]
        self.assertGreater(clobbers, 0, "no interrupt came during the wait")
        for name, want, got in zip(names, sent, registers):
            self.assertEqual(f"{got:#010x}", f"{want:#010x}", name)

    def test_no_gate_call_holds_the_interrupts_off_for_a_tick(self):
        self.run_dosbox(["TPK /N", "PROBE S S.BIN"])
        names = {55: "ENG_SNAPSHOT", 33: "ENG_GET_KEYMAP", 32: "ENG_SET_KEYMAP",
                 45: "ENG_SET_PROGRAM_PATH", 47: "ENG_SET_MACRO_PATH", 44: "ENG_GET_DIRECTORY",
                 46: "ENG_GET_PROGRAM_NAME", 52: "ENG_DISCARD", 0: "ENG_VERSION"}
        count = 10
        record, (image,) = self.output("S.BIN", 12 * count, 1)
        report = []
        for i in range(count):
            op, calls, elapsed, interrupts, gap = struct.unpack_from("<HHIHH", record, 12 * i)
            due = elapsed / DIVISOR
            report.append((names[op], calls, elapsed, interrupts, due, gap))
            print(f"\n{names[op]:21} {calls:5} calls, {elapsed / calls / PIT_HZ * 1e6:7.1f} us "
                  f"each; timer interrupts {interrupts} of {due:.0f}, longest gap "
                  f"{gap / PIT_HZ * 1e6:.0f} us", end="", file=sys.stderr)
        print(file=sys.stderr)
        for name, calls, elapsed, interrupts, due, gap in report:
            with self.subTest(operation=name):
                self.assertGreater(calls, 10)
                # A tick held off for a whole tick is lost, and the next one comes late.
                self.assertGreaterEqual(interrupts, due - 1.5)
                self.assertLess(gap, 2 * DIVISOR)
        self.assert_engine_memory_whole(image, "gate calls back to back")

    def test_int_23h_is_the_engines_during_each_of_its_dos_calls(self):
        # The probe stands in for setup, which TPK starts, and saves through the gate.
        shutil.copy(os.path.join(TESTS_DIR, "PROBE.COM"), os.path.join(self.dir, "TPKSETUP.COM"))
        self.run_dosbox(["PROBE B", "TPK", "PROBE W W.BIN", "TPK /U", "SCREEN OUT.BIN"])
        self.assertTrue(os.path.exists(os.path.join(self.dir, "TPK.CFG")), "no save")
        record, (image,) = self.output("W.BIN", 530, 1)
        calls, bad, bad_ah, break_before, int23_before = struct.unpack_from("<HHHHI", record)
        by_ah = struct.unpack_from("<256H", record, 12)
        int23_now, break_now = struct.unpack_from("<IH", record, 524)
        made = {f"{ah:02X}h": n for ah, n in enumerate(by_ah) if n}
        print(f"\nthe engine's DOS calls by AH: {made}; {bad} with INT 23h not the engine's",
              file=sys.stderr)
        self.assertEqual(sum(by_ah), calls)
        # The loader's (EXEC of setup among them) and the gate's save (a create, a rename).
        for ah in (0x4B, 0x3C, 0x56):
            self.assertGreaterEqual(by_ah[ah], 1, f"no call {ah:02X}h seen")
        self.assertEqual(bad, 0, f"INT 23h was not the engine's for a call {bad_ah:02X}h")
        self.assertEqual(int23_now, int23_before, "INT 23h is not as it was")
        self.assertEqual((break_before, break_now), (0, 1), "BREAK is not as the probe set it")
        self.assert_engine_memory_whole(image, "a save through the gate")
        self.assertIn("TPK unloaded.", self.screen("OUT.BIN"))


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
