"""Times kovaio16.dask.read and kovaio16.dask.write of a cases x 20 numeric byte-code file
on local clusters of 1, 2 and 4 worker processes (loopback only).

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_bench.py [--cases 10000000] [--dir /tmp]

Not a test: the figures depend on the machine and on what else runs on it.
"""
from __future__ import annotations

import argparse
import os
import shutil
import tempfile
import time

import dask
import distributed
import numpy as np
import pandas as pd

import kovaio16 as kv
import kovaio16.dask as kd


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--cases", type=int, default=10_000_000)
    ap.add_argument("--columns", type=int, default=20)
    ap.add_argument("--per", type=int, default=1_000_000, help="cases per partition")
    ap.add_argument("--workers", default="1,2,4")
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
        print(f"kv.write {a.cases} x {a.columns}: {time.perf_counter() - t:.2f} s, "
              f"{os.path.getsize(path) / 1e6:.0f} MB")
        del df
        t = time.perf_counter()
        n = len(kv.read(path))
        print(f"kv.read (one process): {time.perf_counter() - t:.2f} s ({n} cases)")
        print(f"cores (os.cpu_count): {os.cpu_count()}")
        for w in [int(x) for x in a.workers.split(",")]:
            with distributed.LocalCluster(n_workers=w, processes=True, threads_per_worker=1,
                                          host="127.0.0.1", dashboard_address=None) as cluster, \
                    distributed.Client(cluster, set_as_default=False) as client, \
                    dask.config.set(scheduler=client.get):
                ddf = kd.read(path, cases_per_partition=a.per)
                t = time.perf_counter()
                rows = ddf.map_partitions(len).compute().sum()
                read_s = time.perf_counter() - t
                t = time.perf_counter()
                kd.write(ddf, os.path.join(d, "parts", "part-*.sys"))
                parts_s = time.perf_counter() - t
                t = time.perf_counter()
                kd.write(ddf, os.path.join(d, "one.sys"))
                one_s = time.perf_counter() - t
                print(f"{w} workers: read {read_s:.2f} s ({rows} cases, on the workers), "
                      f"write part-* {parts_s:.2f} s, write one file {one_s:.2f} s")
                shutil.rmtree(os.path.join(d, "parts"))
    finally:
        shutil.rmtree(d)


if __name__ == "__main__":
    main()
