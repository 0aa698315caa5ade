#!/usr/bin/env python3
"""Packs the initialised data of a .COM: runs of a byte become three bytes.

The data section is mostly the form's fixed-width texts, blanks and zeros; the start-up code
(start.S) copies the stream behind the data and unpacks it into place before anything reads
it, so a stream longer than the data does not fit and fails the link. The stream: one escape byte E (the
rarest byte in the data), then tokens up to the data's end: E n v stands for n copies of v
(E itself as E 1 E); any other byte stands for itself.

Usage: pack_data.py HEAD.bin DATA.bin OUT.COM (HEAD: code and constants, DATA: the data).
"""
import sys

SHORTEST_RUN = 4  # a run of 3 costs as much as its token
LONGEST_RUN = 255


def pack(data: bytes) -> bytes:
    if not data:
        return b""  # nothing to unpack: the start-up reads no token
    counts = [0] * 256
    for b in data:
        counts[b] += 1
    escape = min(range(256), key=lambda b: counts[b])
    out = bytearray([escape])
    i = 0
    while i < len(data):
        value = data[i]
        run = 1
        while i + run < len(data) and data[i + run] == value and run < LONGEST_RUN:
            run += 1
        if run >= SHORTEST_RUN or value == escape:
            out += bytes([escape, run, value])
            i += run
        else:
            out.append(value)
            i += 1
    return bytes(out)


def unpack(stream: bytes, size: int) -> bytes:
    if size == 0:
        return b""
    escape, i, out = stream[0], 1, bytearray()
    while len(out) < size:
        if stream[i] == escape:
            out += bytes([stream[i + 2]]) * stream[i + 1]
            i += 3
        else:
            out.append(stream[i])
            i += 1
    return bytes(out)


def main() -> int:
    head_path, data_path, out_path = sys.argv[1:4]
    with open(head_path, "rb") as f:
        head = f.read()
    with open(data_path, "rb") as f:
        data = f.read()
    packed = pack(data)
    if unpack(packed, len(data)) != data:
        print("pack_data: the packed data does not unpack to the data", file=sys.stderr)
        return 1
    # The start-up copies as many bytes of the stream as the data has, behind the data.
    if len(packed) > len(data):
        print(f"pack_data: the packed data ({len(packed)} bytes) does not fit in the "
              f"{len(data)} bytes the start-up gives it", file=sys.stderr)
        return 1
    with open(out_path, "wb") as f:
        f.write(head + packed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
