#!/usr/bin/env python3
"""Times kovaio16's pandas layer against raw numpy I/O of the same bytes.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_read_bench.py [ROWS] [COLS] [DIR]

Writes a ROWS x COLS frame of random doubles (default 1,000,000 x 100, 800 MB)
without compression and with byte code, then reports the best of three runs of:
  kv.write(df, compression="none")      vs  ndarray.tofile (the row-major case bytes)
  kv.write(df, compression="bytecode")  vs  ndarray.tofile
  both writes again with threads=1      (everything on the calling thread)
  kv.read(path)                         vs  numpy.fromfile of the case data + transpose
                                            into one contiguous array per column
  kv.read of ROWS x 20 string columns   vs  the numeric read, per byte of case data
                                            (A8 values drawn from 1000 distinct texts)
  kv.write of the same string columns   vs  the numeric write, per byte
Each write makes a new file (the previous one is removed before the timing
starts). Not a test: nothing is asserted, the figures depend on the machine.
"""
import os
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import kovaio16 as kv


def best(fn, runs=3, fresh=None):
    """The shortest of runs calls of fn; fresh is removed (untimed) before each."""
    times = []
    for _ in range(runs):
        if fresh is not None and os.path.exists(fresh):
            os.unlink(fresh)
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    cols = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    directory = sys.argv[3] if len(sys.argv) > 3 else tempfile.gettempdir()
    rng = np.random.default_rng(1)
    values = rng.standard_normal((rows, cols))
    df = pd.DataFrame(values, columns=[f"V{i}" for i in range(cols)])
    path = os.path.join(directory, "kova_python_bench.sys")
    raw = os.path.join(directory, "kova_python_bench.raw")
    size = rows * cols * 8
    try:
        # Each write makes a new file: replacing a file of 800 MB costs the
        # page cache more than the write itself.
        t_write = best(lambda: kv.write(df, path, compression="none"), fresh=path)
        t_tofile = best(lambda: values.tofile(raw), fresh=raw)
        t_code = best(lambda: kv.write(df, path, compression="bytecode"), fresh=path)
        t_tofile2 = best(lambda: values.tofile(raw), fresh=raw)
        t_write1 = best(lambda: kv.write(df, path, compression="none", threads=1), fresh=path)
        t_code1 = best(lambda: kv.write(df, path, compression="bytecode", threads=1), fresh=path)
        kv.write(df, path, compression="none")
        offset = os.path.getsize(path) - size  # plain case data end the file

        def numpy_read():
            a = np.fromfile(path, dtype=np.float64, offset=offset).reshape(rows, cols)
            return [np.ascontiguousarray(a[:, j]) for j in range(cols)]

        t_read = best(lambda: kv.read(path))
        t_fromfile = best(numpy_read)
        check = kv.read(path, limit=1000)
        assert np.array_equal(check.to_numpy(), values[:1000])
        mb = size / 1e6
        print(f"{rows} x {cols} doubles ({mb:.0f} MB of case data), best of 3, in {directory}, "
              f"load average {os.getloadavg()[0]:.1f}")
        print(f"  kv.write none     {t_write:7.3f} s  {mb / t_write:7.0f} MB/s")
        print(f"  ndarray.tofile    {t_tofile:7.3f} s  {mb / t_tofile:7.0f} MB/s   ratio {t_write / t_tofile:.2f}")
        print(f"  kv.write bytecode {t_code:7.3f} s  {mb / t_code:7.0f} MB/s")
        print(f"  ndarray.tofile    {t_tofile2:7.3f} s  {mb / t_tofile2:7.0f} MB/s   ratio {t_code / t_tofile2:.2f}")
        for label, t in (("kv.write none     threads=1", t_write1), ("kv.write bytecode threads=1", t_code1)):
            print(f"  {label} {t:7.3f} s  {mb / t:7.0f} MB/s   ratio {t / min(t_tofile, t_tofile2):.2f}")
        print(f"  kv.read           {t_read:7.3f} s  {mb / t_read:7.0f} MB/s")
        print(f"  numpy.fromfile+T  {t_fromfile:7.3f} s  {mb / t_fromfile:7.0f} MB/s   ratio {t_read / t_fromfile:.2f}")
        del check
        texts = np.array([f"t{k:05d}ab" for k in range(1000)], dtype=object)
        sdf = pd.DataFrame({f"S{j}": texts[rng.integers(0, 1000, rows)] for j in range(20)})
        t_swrite = best(lambda: kv.write(sdf, path, compression="none"), fresh=path)
        smb = rows * 20 * 8 / 1e6
        t_sread = best(lambda: kv.read(path))
        assert kv.read(path, limit=1000).equals(sdf.iloc[:1000])
        per_num, per_str = t_read / mb, t_sread / smb
        print(f"  kv.read strings   {t_sread:7.3f} s  {smb / t_sread:7.0f} MB/s   "
              f"per byte {per_str / per_num:.2f} x the numeric read")
        print(f"  kv.write strings  {t_swrite:7.3f} s  {smb / t_swrite:7.0f} MB/s   "
              f"per byte {(t_swrite / smb) / (t_write / mb):.2f} x the numeric write")
    finally:
        for p in (path, raw):
            if os.path.exists(p):
                os.unlink(p)


if __name__ == "__main__":
    main()
