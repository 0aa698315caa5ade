"""The tones in a WAV of DOSBox's capture: where the PC speaker sounds and at what pitch.

The speaker gives a square wave; when it stops, DOSBox's line stays flat wherever it was. So a
tone is a run of level changes (half periods), none more than `join_ms` after the one before;
its length counts one half period past its last change.
"""
import wave


def samples(path):
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    if width != 2:
        raise ValueError(f"{path}: {width * 8}-bit samples")
    values = memoryview(raw).cast("h")
    return rate, [values[i] for i in range(0, len(values), channels)]


def tones(path, join_ms=12.0, level=1000):
    """[(start_ms, length_ms, hz)] of each tone."""
    rate, data = samples(path)
    changes = []
    sign = 0
    for i, v in enumerate(data):
        if abs(v) < level:
            continue
        s = 1 if v > 0 else -1
        if sign != 0 and s != sign:
            changes.append(i)
        sign = s
    join = rate * join_ms / 1000
    runs = []
    for i in changes:
        if runs and i - runs[-1][-1] <= join:
            runs[-1].append(i)
        else:
            runs.append([i])
    out = []
    for run in runs:
        if len(run) < 3:
            continue  # a click, not a tone
        half = (run[-1] - run[0]) / (len(run) - 1)
        length = run[-1] - run[0] + half
        out.append((run[0] * 1000 / rate, length * 1000 / rate, rate / (2 * half)))
    return out
