"""Times kovaio16.dask.read and kovaio16.dask.write of a cases x 20 numeric byte-code file
on local clusters of 1, 2 and 4 worker processes (loopback only), and the driver's scan
of the control blocks against a full read.

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_bench.py [--cases 10000000] [--dir /tmp]

Not a test: the figures depend on the machine and on what else runs on it, so every
figure is the best of --repeat runs with the spread, the load average is printed
before and after each step, and speed-ups are ratios to the 1-worker figures of the
same run.
"""
from __future__ import annotations

import argparse
import os
import shutil
import statistics
import tempfile
import time
from typing import Callable, List, Tuple

import dask
import distributed
import numpy as np
import pandas as pd

import kovaio16 as kv
import kovaio16.dask as kd
from kovaio16 import _core


def timed(f: Callable[[int], object], repeat: int) -> Tuple[float, float, object]:
    """Best time of repeat runs f(0), f(1), ..., the spread (max - min) and the last result."""
    times: List[float] = []
    out = None
    for rep in range(repeat):
        t = time.perf_counter()
        out = f(rep)
        times.append(time.perf_counter() - t)
    return min(times), max(times) - min(times), out


def column_sum(df: pd.DataFrame) -> pd.Series:
    return pd.Series([float(df.iloc[:, -1].sum())])


def load() -> str:
    return "load %.1f %.1f %.1f" % os.getloadavg()


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--cases", type=int, default=10_000_000)
    ap.add_argument("--columns", type=int, default=20)
    ap.add_argument("--per", type=int, default=1_000_000, help="cases per partition")
    ap.add_argument("--workers", default="1,2,4")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--dir", default=None)
    a = ap.parse_args()
    d = tempfile.mkdtemp(prefix="dask_bench.", dir=a.dir)
    try:
        path = os.path.join(d, "big.sys")
        rng = np.random.default_rng(1)
        # Small integers byte-code well, as survey data do; one column of reals.
        df = pd.DataFrame({f"V{i}": rng.integers(0, 100, a.cases).astype(np.float64)
                           for i in range(a.columns - 1)})
        df[f"V{a.columns - 1}"] = rng.normal(size=a.cases)
        t = time.perf_counter()
        kv.write(df, path, compression="bytecode")
        print(f"cores (os.cpu_count): {os.cpu_count()}; {load()}")
        print(f"kv.write {a.cases} x {a.columns}: {time.perf_counter() - t:.2f} s, "
              f"{os.path.getsize(path) / 1e6:.0f} MB")
        del df

        best, spread, frame = timed(lambda rep: kv.read(path), a.repeat)
        n = len(frame)
        del frame
        print(f"kv.read (one process): {best:.2f} s (spread {spread:.2f}) for {n} cases; {load()}")

        def scan(rep):
            r = _core.Reader(os.fsencode(path), None)
            try:
                return _core.scan_starts(r, a.per)
            finally:
                r.close()
        sbest, sspread, (offsets, counted) = timed(scan, max(a.repeat, 5))
        assert counted == n
        print(f"scan of the control blocks ({len(offsets)} starts): {sbest:.3f} s "
              f"(spread {sspread:.3f}) = {sbest / best:.3f} of kv.read; {load()}")

        # The same cases zlib-compressed: the scan inflates every block.
        zpath = os.path.join(d, "big-zlib.sys")
        kv.write(kv.read(path), zpath, compression="zlib")
        zbest, zspread, _ = timed(lambda rep: len(kv.read(zpath)), a.repeat)

        def zscan(rep):
            r = _core.Reader(os.fsencode(zpath), None)
            try:
                return _core.scan_starts(r, a.per)
            finally:
                r.close()
        zsbest, zsspread, (_, zcounted) = timed(zscan, max(a.repeat, 5))
        assert zcounted == n
        print(f"zlib ({os.path.getsize(zpath) / 1e6:.0f} MB): kv.read {zbest:.2f} s (spread "
              f"{zspread:.2f}), scan {zsbest:.3f} s (spread {zsspread:.3f}) = "
              f"{zsbest / zbest:.3f} of kv.read; {load()}")
        os.unlink(zpath)

        base = None
        for w in [int(x) for x in a.workers.split(",")]:
            with distributed.LocalCluster(n_workers=w, processes=True, threads_per_worker=1,
                                          host="127.0.0.1", dashboard_address=None) as cluster, \
                    distributed.Client(cluster, set_as_default=False) as client, \
                    dask.config.set(scheduler=client.get):
                # A fresh collection for each run (partitions of per + rep cases): a cluster
                # would otherwise hand out partitions it still holds from the run before.
                def frame(rep):
                    return kd.read(path, cases_per_partition=a.per + rep)

                # Partitions are read on the workers; one number of each comes back.
                rbest, rspread, sums = timed(
                    lambda rep: frame(rep).map_partitions(column_sum, meta=(None, float)).compute(),
                    a.repeat)
                assert len(sums) == -(-n // (a.per + a.repeat - 1))
                one = os.path.join(d, "one.sys")
                wbest, wspread, _ = timed(lambda rep: kd.write(frame(rep), one), a.repeat)
                parts = os.path.join(d, "parts")

                def write_parts(rep):
                    kd.write(frame(rep), os.path.join(parts, "part-*.sys"))
                    shutil.rmtree(parts)
                pbest, pspread, _ = timed(write_parts, a.repeat)
                if base is None:
                    base = (rbest, wbest, pbest)
                print(f"{w} workers: read {rbest:.2f} s (spread {rspread:.2f}, "
                      f"x{base[0] / rbest:.2f}), write one file {wbest:.2f} s "
                      f"(spread {wspread:.2f}, x{base[1] / wbest:.2f}), write part-* "
                      f"{pbest:.2f} s (spread {pspread:.2f}, x{base[2] / pbest:.2f}); {load()}")
        check = kv.read(os.path.join(d, "one.sys"), columns=["V0", f"V{a.columns - 1}"])
        ref = kv.read(path, columns=["V0", f"V{a.columns - 1}"])
        pd.testing.assert_frame_equal(check, ref)
        print("one file written equals the source (2 columns checked)")
    finally:
        shutil.rmtree(d)


if __name__ == "__main__":
    main()
