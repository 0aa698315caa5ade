#!/usr/bin/env python3
"""Stops every engine answering in a runtime folder (a test's own XDG_RUNTIME_DIR), and waits
until each has ended; one that does not answer (another account's) is ended by a signal.
Usage: stop_engines.py RUNTIME_DIR..."""
import os
import signal
import socket
import struct
import sys
import time


def ask_stop(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.settimeout(10)
    try:
        s.connect(path)
        # hello (version 1, not attaching), then stop; the end of the connection is its end
        s.send(struct.pack("<BBHIIIB", 1, 0, 0, 1, 1, os.getpid(), 0))
        s.recv(8192)
        s.send(struct.pack("<BBHI", 6, 0, 0, 2))
        while s.recv(8192):
            pass
    except OSError:
        pass
    finally:
        s.close()


def engines_of(runtime):
    want = b"XDG_RUNTIME_DIR=" + os.fsencode(runtime)
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/comm", "rb") as f:
                if f.read().strip() != b"tapikeyer-engin":
                    continue
            with open(f"/proc/{name}/environ", "rb") as f:
                if want in f.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            pass
    return found


def stop_engines(runtime):
    folder = os.path.join(runtime, "tapikeyer")
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if not name.endswith(".log"):
                ask_stop(path)
    for pid in engines_of(runtime):
        os.kill(pid, signal.SIGTERM)
    for _ in range(200):
        if not engines_of(runtime):
            return
        time.sleep(0.025)
    for pid in engines_of(runtime):
        os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    for runtime in sys.argv[1:]:
        stop_engines(runtime)
