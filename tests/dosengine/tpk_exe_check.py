#!/usr/bin/env python3
"""TPK.EXE as built: its MZ header loads the image as tpk.ld laid it out, "RVT" opens the
engine's segment, and the resident part holds every handler and nothing of the loader.

    tpk_exe_check.py TPK.EXE TPK.symbols RESIDENT_LIMIT
"""
import struct
import sys
import unittest

EXE = SYMBOLS = ""
LIMIT = 0
PSP_BYTES = 256
RESIDENT = ["tpk_signature", "tpk_gate_entry", "tpk_timer_entry", "tpk_keyboard_entry",
            "tpk_multiplex_entry", "tpk_critical_error_entry", "tpk_break_entry", "tpk_let_in",
            "tpk_dos", "tpk_gate", "tpk_timer", "tpk_keyboard", "tpk_stack_top"]
LOADER = ["_start", "tpk_loader_main"]


def read_symbols(path):
    found = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 3:
                found[fields[2]] = (int(fields[0], 16), fields[1])
    return found


class TpkExe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(EXE, "rb") as f:
            cls.exe = f.read()
        cls.symbols = read_symbols(SYMBOLS)
        (cls.magic, cls.last, cls.pages, cls.relocations, cls.header_paragraphs, cls.min_alloc,
         cls.max_alloc, cls.ss, cls.sp, _, cls.ip, cls.cs, _, _) = struct.unpack_from(
            "<2s13H", cls.exe)
        cls.image = cls.exe[cls.header_paragraphs * 16:]

    def at(self, name):
        return self.symbols[name][0]

    def test_the_header_loads_the_whole_file_without_relocations(self):
        self.assertEqual(self.magic, b"MZ")
        self.assertEqual(self.relocations, 0)
        self.assertEqual((self.pages - 1) * 512 + (self.last or 512), len(self.exe))
        self.assertEqual(len(self.image), self.at("__image_end"))

    def test_it_starts_in_the_loader_on_the_loaders_stack_of_one_segment(self):
        self.assertEqual((self.cs, self.ip), (0, self.at("_start")))
        self.assertEqual((self.ss, self.sp), (0, self.at("__loader_stack_top")))
        self.assertGreaterEqual(len(self.image) + self.min_alloc * 16, self.sp)
        self.assertEqual(self.min_alloc, self.max_alloc)  # the rest stays free for setup

    def test_rvt_opens_the_engines_segment(self):
        self.assertEqual(self.image[:3], b"RVT")
        self.assertEqual(self.at("tpk_signature"), 0)

    def test_the_resident_part_keeps_the_handlers_and_frees_the_loader(self):
        end = self.at("__resident_end")
        for name in RESIDENT:
            self.assertLessEqual(self.at(name), end, f"{name} is not resident")
        for name in LOADER:
            self.assertGreaterEqual(self.at(name), end, f"{name} stays resident")
        self.assertEqual(end % 16, 0, "the resident part ends between paragraphs")

    def test_the_stack_lies_below_every_variable(self):
        # An overrun then meets constants, never the engine's state.
        bottom, top = self.at("tpk_stack_bottom"), self.at("tpk_stack_top")
        self.assertLessEqual(self.at("__rodata_end"), bottom)
        variables = [address for name, (address, kind) in self.symbols.items()
                     if kind in "bBdD" and address < self.at("__resident_end")
                     and not name.startswith("tpk_stack_")]
        self.assertTrue(variables)
        self.assertGreaterEqual(min(variables), top)

    def test_the_resident_part_fits_the_limit(self):
        resident = PSP_BYTES + self.at("__resident_end")
        print(f"\nresident bytes: {resident} of {LIMIT}", file=sys.stderr)
        self.assertLessEqual(resident, LIMIT)


if __name__ == "__main__":
    EXE, SYMBOLS, LIMIT = sys.argv[1], sys.argv[2], int(sys.argv[3])
    unittest.main(argv=[sys.argv[0], "-v"])
