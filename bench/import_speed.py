#!/usr/bin/python3
"""Times `kova import` against pandas.read_csv on one generated CSV file.

    /usr/bin/python3 bench/import_speed.py [--kova build/tools/kova] [--rows 2000000]
                                           [--runs 5] [--dir /tmp] [--keep] [--zlib]

Writes a CSV shaped like seattle-weather.csv (an ISO date, four numbers with
one decimal, a whole number with some empty fields, a short category text),
then runs, in turns so that a busy machine slows each of them alike:

  kova import CSV OUT             plain cases
  kova import CSV OUT --compress  compressed cases (byte code)
  kova import CSV OUT --compress zlib   byte code in zlib blocks (with --zlib)
  pandas.read_csv(CSV)            in this process, the import of pandas not counted

and prints for each the best, median and worst wall-clock time of the runs,
and the best processor time (user and system), which a machine busy with
other work disturbs less than the wall clock.
"""

import argparse
import os
import resource
import random
import statistics
import subprocess
import sys
import time


def write_csv(path, rows, seed=20121):
    rnd = random.Random(seed)
    weathers = ["drizzle", "rain", "sun", "snow", "fog"]
    days = [f"{y:04d}-{m:02d}-{d:02d}" for y in range(1990, 2026) for m in range(1, 13) for d in range(1, 29)]
    with open(path, "w", newline="") as out:
        out.write("date,precipitation,temp_max,temp_min,wind,visitors,weather\n")
        lines = []
        for i in range(rows):
            t_max = rnd.uniform(-1.6, 35.6)
            visitors = "" if rnd.random() < 0.05 else str(rnd.randint(0, 25000))
            lines.append(
                f"{days[i % len(days)]},{rnd.choice((0.0, 0.0, rnd.uniform(0, 56))):.1f},{t_max:.1f},"
                f"{t_max - rnd.uniform(0, 12):.1f},{rnd.uniform(0.4, 9.5):.1f},{visitors},"
                f"{rnd.choice(weathers)}\n")
            if len(lines) == 100000:
                out.write("".join(lines))
                lines = []
        out.write("".join(lines))


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def time_command(argv):
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start, children_cpu() - cpu


def time_pandas(pandas, path):
    cpu = time.process_time()
    start = time.perf_counter()
    frame = pandas.read_csv(path)
    elapsed = time.perf_counter() - start, time.process_time() - cpu
    if len(frame) == 0:
        raise SystemExit("pandas read no rows")
    return elapsed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kova", default=os.path.join(here, "..", "build", "tools", "kova"))
    parser.add_argument("--rows", type=int, default=2000000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default="/tmp")
    parser.add_argument("--keep", action="store_true", help="keep the CSV file (and reuse one already there)")
    parser.add_argument("--zlib", action="store_true", help="time an import into zlib blocks too (--compress zlib)")
    args = parser.parse_args()

    import pandas  # noqa: E402 (imported here so that --help works without it)

    csv_path = os.path.join(args.dir, f"kova-import-speed-{args.rows}.csv")
    out_path = os.path.join(args.dir, f"kova-import-speed-{os.getpid()}.sys")
    if not (args.keep and os.path.exists(csv_path)):
        write_csv(csv_path, args.rows)
    size = os.path.getsize(csv_path)
    print(f"{csv_path}: {args.rows} rows, {size / 1e6:.1f} MB; {os.cpu_count()} cores; "
          f"pandas {pandas.__version__}; {args.runs} runs each")

    kova = os.path.abspath(args.kova)
    cases = [
        ("kova import", lambda: time_command([kova, "import", csv_path, out_path])),
        ("kova import --compress", lambda: time_command([kova, "import", csv_path, out_path, "--compress"])),
        ("pandas.read_csv", lambda: time_pandas(pandas, csv_path)),
    ]
    if args.zlib:
        cases.insert(2, ("kova import --compress zlib",
                         lambda: time_command([kova, "import", csv_path, out_path, "--compress", "zlib"])))
    times = {name: [] for name, _ in cases}
    try:
        for _ in range(args.runs):
            for name, run in cases:
                times[name].append(run())
    finally:
        if os.path.exists(out_path):
            os.remove(out_path)
        if not args.keep:
            os.remove(csv_path)

    pandas_wall = min(w for w, _ in times["pandas.read_csv"])
    pandas_cpu = min(c for _, c in times["pandas.read_csv"])
    print(f"{'seconds':28} {'best':>7} {'median':>7} {'worst':>7} {'/pandas':>8} {'cpu':>7} {'/pandas':>8}")
    for name, _ in cases:
        wall = [w for w, _ in times[name]]
        cpu = min(c for _, c in times[name])
        print(f"{name:28} {min(wall):7.3f} {statistics.median(wall):7.3f} {max(wall):7.3f} "
              f"{min(wall) / pandas_wall:8.2f} {cpu:7.3f} {cpu / pandas_cpu:8.2f}")
    print("(best, median, worst: wall clock over the runs; cpu: the least user+system time of a run;"
          " /pandas: best against pandas' best)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
