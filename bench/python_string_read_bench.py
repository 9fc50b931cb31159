#!/usr/bin/env python3
"""Times kv.read of string columns against the numeric read, per byte of case data.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_string_read_bench.py [ROWS] [DIR] [RUNS]

Writes, without compression, ROWS x 100 random doubles and three string files
of ROWS x 20 columns, then reports the best of RUNS (default 3) reads of each:
  a8        A8 values drawn from 1000 distinct texts
  mixed     widths 8, 16, 24, ..., 64 (cycled), values of 1 to the width in
            bytes drawn from 10,000 distinct texts per column, a few non-ASCII
  distinct  A8, every value a different text
and, for each string file, its time per byte of case data (the file's case
size times ROWS) against the numeric read's. The numeric read is timed again
between the string files and its best time used, so a change in the load of a
shared machine shows. Not a test: nothing is asserted, the figures depend on
the machine.
"""
import os
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import kovaio16 as kv


def best(fn, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def texts(rng, count, widths):
    """count distinct texts, each of 1..width bytes for one width of widths."""
    out, seen = [], set()
    alphabet = np.array(list("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -"))
    while len(out) < count:
        width = widths[len(out) % len(widths)]
        n = int(rng.integers(1, width + 1))
        t = "".join(alphabet[rng.integers(0, len(alphabet), n)]).strip()
        if len(out) % 50 == 0 and n >= 2:  # a few values with two-byte characters
            t = (t[: max(0, n // 2 - 1)] + "é").strip()
        if t and t not in seen:
            seen.add(t)
            out.append(t)
    return np.array(out, dtype=object)


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    directory = sys.argv[2] if len(sys.argv) > 2 else tempfile.gettempdir()
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    rng = np.random.default_rng(1)
    files = {}
    try:
        path = os.path.join(directory, "kova_str_bench_numbers.sys")
        kv.write(pd.DataFrame(rng.standard_normal((rows, 100)), columns=[f"V{i}" for i in range(100)]),
                 path, compression="none")
        files["numbers"] = (path, rows * 100 * 8)
        a8 = np.array([f"t{k:05d}ab" for k in range(1000)], dtype=object)
        frames = {
            "a8": pd.DataFrame({f"S{j}": a8[rng.integers(0, 1000, rows)] for j in range(20)}),
            "distinct": pd.DataFrame({f"S{j}": np.array([f"{j:02d}{k:06d}" for k in rng.permutation(rows)],
                                                         dtype=object) for j in range(20)}),
        }
        mixed = {}
        for j in range(20):
            width = 8 * (j % 8 + 1)
            pool = texts(rng, 10_000, [width])
            mixed[f"M{j}"] = pool[rng.integers(0, len(pool), rows)]
        frames["mixed"] = pd.DataFrame(mixed)
        for name, frame in frames.items():
            path = os.path.join(directory, f"kova_str_bench_{name}.sys")
            widths = [max(8, max(len(v.encode()) for v in set(frame[c].tolist()))) for c in frame.columns]
            kv.write(frame, path, compression="none")
            case_bytes = sum((w + 7) // 8 * 8 for w in widths)
            files[name] = (path, rows * case_bytes)
            check = kv.read(path, limit=1000)
            assert check.equals(frame.iloc[:1000]), name
        del frames, mixed, check
        t_num = best(lambda: kv.read(files["numbers"][0]), runs)
        results = {}
        for name in ("a8", "mixed", "distinct"):
            results[name] = best(lambda: kv.read(files[name][0]), runs)
            t_num = min(t_num, best(lambda: kv.read(files["numbers"][0]), runs))
        per_num = t_num / files["numbers"][1]
        print(f"{rows} cases, best of {runs}, in {directory}, load average {os.getloadavg()[0]:.1f}")
        print(f"  numbers    100 x F8   {files['numbers'][1] / 1e6:6.0f} MB  {t_num:7.3f} s")
        for name, t in results.items():
            size = files[name][1]
            print(f"  {name:9s}  20 strings {size / 1e6:6.0f} MB  {t:7.3f} s  "
                  f"{t / (rows * 20) * 1e9:6.1f} ns per value  per byte {(t / size) / per_num:5.2f} x the numeric read")
    finally:
        for path, _ in files.values():
            if os.path.exists(path):
                os.unlink(path)


if __name__ == "__main__":
    main()
