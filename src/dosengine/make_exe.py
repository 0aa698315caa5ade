#!/usr/bin/env python3
"""Puts an MZ header before TPK.EXE's image and refuses a resident part over the limit.

The image is linked from offset 0 of the segment behind the PSP (tpk.ld), so the header needs
no relocations: CS = SS = that segment, IP = _start, SP = the loader's stack top. Writes a size
report: the resident bytes (the PSP, code, data, bss and stacks), the loader's, and the
biggest resident symbols,
and beside the report the symbols by address (TPK.symbols).

Usage: make_exe.py NM ELF IMAGE.bin OUT.EXE REPORT LIMIT
"""
import struct
import subprocess
import sys

HEADER_BYTES = 32
PSP_BYTES = 256


def symbols(nm, elf):
    out = subprocess.run([nm, "-S", "--size-sort", elf], check=True, capture_output=True,
                         text=True).stdout
    sized = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4:
            sized.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    plain = {}
    listing = subprocess.run([nm, "-n", elf], check=True, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3:
            plain[fields[2]] = int(fields[0], 16)
    return plain, sized, listing


def header(image_bytes, extra_bytes, ip, sp):
    file_bytes = HEADER_BYTES + image_bytes
    pages = (file_bytes + 511) // 512
    last = file_bytes % 512
    extra_paragraphs = (extra_bytes + 15) // 16
    fields = struct.pack("<2s13H", b"MZ", last, pages, 0, HEADER_BYTES // 16,
                         extra_paragraphs, extra_paragraphs, 0, sp, 0, ip, 0, 0x1C, 0)
    return fields.ljust(HEADER_BYTES, b"\0")


def main():
    nm, elf, image_path, out_path, report_path, limit = sys.argv[1:7]
    limit = int(limit)
    plain, sized, listing = symbols(nm, elf)
    with open(report_path.rsplit('.', 1)[0] + '.symbols', 'w') as f:
        f.write(listing)
    with open(image_path, "rb") as f:
        image = f.read()
    resident_end = plain["__resident_end"]
    image_end = plain["__image_end"]
    stack_top = plain["__loader_stack_top"]
    if len(image) != image_end:
        print(f"make_exe: the image has {len(image)} bytes, the link says {image_end}",
              file=sys.stderr)
        return 1
    resident = PSP_BYTES + resident_end
    lines = [f"resident bytes: {resident} (limit {limit}): PSP {PSP_BYTES}, code and constants "
             f"{plain['__resident_code_end']}+{plain['__rodata_end'] - plain['__resident_code_end']}, "
             f"data, bss and stacks {resident_end - plain['__rodata_end']}",
             f"loader bytes (freed): {image_end - resident_end}",
             "biggest resident symbols (bytes, name):"]
    biggest = sorted((s for s in sized if s[0] < resident_end), key=lambda s: -s[1])[:30]
    lines += [f"  {size:6d}  {name}" for _, size, name in biggest]
    with open(report_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    if resident > limit:
        print(f"make_exe: TPK.EXE keeps {resident} bytes resident, more than {limit}; "
              f"see {report_path}", file=sys.stderr)
        return 1
    with open(out_path, "wb") as f:
        f.write(header(len(image), stack_top - image_end, plain["_start"], stack_top))
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
