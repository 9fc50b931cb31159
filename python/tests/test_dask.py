"""kovaio16.dask: reading files as Dask frames and writing them, threaded and on a local cluster."""
from __future__ import annotations

import copy
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

dask = pytest.importorskip("dask")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

import kovaio16 as kv  # noqa: E402
import kovaio16.dask as kd  # noqa: E402
from conftest import DATASETS, load_dataset  # noqa: E402

TESTS = str(Path(__file__).resolve().parent)
BIG = 300_000


@pytest.fixture(scope="module")
def cluster_client():
    # Worker processes import this module for the functions the tests send them.
    old = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = TESTS + (os.pathsep + old if old else "")
    try:
        with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                      host="127.0.0.1", dashboard_address=None) as cluster:
            with distributed.Client(cluster, set_as_default=False) as client:
                yield client
    finally:
        if old is None:
            os.environ.pop("PYTHONPATH", None)
        else:
            os.environ["PYTHONPATH"] = old


@pytest.fixture(params=["threads", "distributed"])
def scheduler(request):
    if request.param == "threads":
        with dask.config.set(scheduler="threads"):
            yield "threads"
    else:
        client = request.getfixturevalue("cluster_client")
        with dask.config.set(scheduler=client.get):
            yield "distributed"


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """The shared data sets written plain, byte-coded and zlib-compressed, and a generated
    file of BIG cases (byte code and zlib)."""
    d = tmp_path_factory.mktemp("dask")
    out = {}
    for name in DATASETS:
        df = load_dataset(name)
        for comp in ("none", "bytecode", "zlib"):
            p = d / f"{Path(name).stem}-{comp}.sys"
            kv.write(df, p, compression=comp)
            out[f"{name}/{comp}"] = p
    rng = np.random.default_rng(7)
    big = pd.DataFrame({
        "ID": np.arange(BIG, dtype=np.float64),
        "X": rng.normal(size=BIG),
        "N": np.where(rng.random(BIG) < 0.1, np.nan, rng.integers(0, 5, BIG).astype(float)),
        "S": rng.choice(["a", "bb", "ccc", ""], BIG).astype(object),
    })
    p = d / "big.sys"
    kv.write(big, p, compression="bytecode")
    out["big"] = p
    p = d / "big-zlib.sys"
    kv.write(big, p, compression="zlib")
    out["big-zlib"] = p
    return out


def _partitions(ddf):
    return list(dask.compute(*ddf.to_delayed()))


def test_import_kovaio16_does_not_import_dask():
    code = "import sys, kovaio16; assert 'dask' not in sys.modules, 'dask imported'"
    subprocess.run([sys.executable, "-c", code], check=True)


@pytest.mark.parametrize("key,per", [(f"{n}/{c}", 97) for n in DATASETS
                                     for c in ("none", "bytecode", "zlib")]
                         + [("big", 40_000), ("big-zlib", 40_000)])
def test_read_equals_kv_read(files, scheduler, key, per):
    path = files[key]
    expected = kv.read(path)
    n = len(expected)
    ddf = kd.read(path, cases_per_partition=per)
    starts = list(range(0, n, per))
    assert ddf.npartitions == len(starts)
    assert ddf.divisions == tuple(starts) + (n - 1,)
    assert ddf.attrs["kovaio16"] == expected.attrs["kovaio16"]
    parts = _partitions(ddf)
    for start, part in zip(starts, parts):
        assert isinstance(part.index, pd.RangeIndex)
        assert part.index.start == start and len(part) == min(per, n - start)
        assert part.attrs["kovaio16"] == expected.attrs["kovaio16"]
    pd.testing.assert_frame_equal(pd.concat(parts), expected)
    pd.testing.assert_frame_equal(ddf.compute(), expected)


@pytest.mark.parametrize("compression", ["bytecode", "zlib"])
def test_three_million_cases_on_the_cluster(tmp_path, cluster_client, compression):
    n = 3_000_000
    rng = np.random.default_rng(3)
    df = pd.DataFrame({"ID": np.arange(n, dtype=np.float64),
                       "K": rng.integers(0, 9, n).astype(np.float64),
                       "X": rng.normal(size=n)})
    path = tmp_path / "three.sys"
    kv.write(df, path, compression=compression)
    del df
    ddf = kd.read(path, cases_per_partition=400_000)
    assert ddf.npartitions == 8
    with dask.config.set(scheduler=cluster_client.get):
        got = ddf.compute()
    pd.testing.assert_frame_equal(got, kv.read(path))


@pytest.mark.parametrize("key", ["big", "big-zlib"])
def test_tasks_start_where_the_scan_found_their_first_case(files, key):
    path = str(files[key])
    per = 70_001
    parts = kd._compressed_parts(path, per, None, BIG)
    assert [(p[1], p[2]) for p in parts] == [(k, min(per, BIG - k)) for k in range(0, BIG, per)]
    offsets = [p[3] for p in parts]
    assert offsets == sorted(set(offsets)) and offsets[0] > 0
    for _, first, limit, offset in parts:
        pd.testing.assert_frame_equal(kd._read_range(path, None, first, limit, offset),
                                      kv.read(path, first=first, limit=limit))
    # The offset is what places the reader: the start of another range reads that range's
    # cases (under the case numbers asked for).
    moved = kd._read_range(path, ["ID"], parts[1][1], 5, offsets[3])
    assert moved["ID"].tolist() == [float(parts[3][1] + i) for i in range(5)]
    assert moved.index.tolist() == list(range(parts[1][1], parts[1][1] + 5))
    with pytest.raises(kv.Error, match="does not start at offset"):
        kd._read_range(path, None, 0, 5, -8)


def test_only_compressed_files_are_scanned(files, monkeypatch):
    def no_scan(*args):
        raise AssertionError("scanned")

    monkeypatch.setattr(kd._core, "scan_starts", no_scan)
    path = files["birdstrikes.csv/none"]
    pd.testing.assert_frame_equal(kd.read(path, cases_per_partition=300).compute(scheduler="sync"),
                                  kv.read(path))
    # One partition needs no start either.
    kd.read(files["penguins.csv/bytecode"], cases_per_partition=10_000)
    with pytest.raises(AssertionError, match="scanned"):
        kd.read(files["penguins.csv/bytecode"], cases_per_partition=100)


def test_read_options_and_column_selection(files, scheduler):
    path = files["penguins.csv/bytecode"]
    cols = list(kv.read_meta(path)["variables"])[::-2]
    ddf = kd.read(path, cases_per_partition=50, columns=cols, user_missing=True)
    expected = kv.read(path, columns=cols, user_missing=True)
    assert list(ddf.columns) == cols
    pd.testing.assert_frame_equal(ddf.compute(), expected)


def test_many_files_by_glob_and_list(tmp_path, scheduler):
    frames = {"b": pd.DataFrame({"A": [1.0, 2.0, 3.0], "T": ["x", "yy", "z"]}),
              "a": pd.DataFrame({"A": [4.0, 5.0], "T": ["p", "q"]}),
              "c": pd.DataFrame({"A": pd.Series([], dtype=float), "T": pd.Series([], dtype=object)})}
    for k, f in frames.items():
        kv.write(f, tmp_path / f"{k}.sys", meta={"variables": {"T": {"type": "string", "width": 4}}})
    expected = pd.concat([kv.read(tmp_path / f"{k}.sys") for k in "abc"])
    for paths in (str(tmp_path / "*.sys"), [tmp_path / "c.sys", tmp_path / "b.sys", tmp_path / "a.sys"]):
        ddf = kd.read(paths, cases_per_partition=2)
        # a: 1 partition of 2, b: 2 partitions (2 + 1), c: empty, none.
        assert ddf.npartitions == 3
        assert not ddf.known_divisions
        parts = _partitions(ddf)
        assert [p.index.tolist() for p in parts] == [[0, 1], [0, 1], [2]]
        pd.testing.assert_frame_equal(ddf.compute(), expected)


def test_all_files_empty_and_unknown_case_count(tmp_path, scheduler, monkeypatch):
    empty = tmp_path / "e.sys"
    kv.write(pd.DataFrame({"A": pd.Series([], dtype=float)}), empty)
    ddf = kd.read(empty)
    assert ddf.npartitions == 1
    pd.testing.assert_frame_equal(ddf.compute(), kv.read(empty))

    # A header without a case count: the driver counts the cases.
    full = tmp_path / "f.sys"
    kv.write(pd.DataFrame({"A": np.arange(10.0), "B": list("abcdefghij")}), full)

    def no_count(path, encoding=None):
        m = kv.read_meta(path, encoding=encoding)
        return {**m, "case_count": None}

    monkeypatch.setattr(kd, "_kv_read_meta", no_count)
    ddf = kd.read(full, cases_per_partition=4)
    assert ddf.divisions == (0, 4, 8, 9)
    pd.testing.assert_frame_equal(ddf.compute(), kv.read(full))


@pytest.mark.parametrize("call,error", [
    (lambda p: kd.read(p, cases_per_partition=0), ValueError),
    (lambda p: kd.read(str(Path(p).parent / "nothing-*.sys")), FileNotFoundError),
    (lambda p: kd.read(p, columns=["NOPE"]), KeyError),
    (lambda p: kd.read(p, first=3), TypeError),
    (lambda p: kd.write(kd.read(p), str(Path(p).parent / "x-*-*.sys")), ValueError),
    (lambda p: kd.write(kv.read(p), str(Path(p).parent / "x.sys")), TypeError),
])
def test_refused_arguments(files, call, error):
    with pytest.raises(error):
        call(files["penguins.csv/none"])


def test_files_that_differ_are_refused(tmp_path):
    kv.write(pd.DataFrame({"A": [1.0]}), tmp_path / "a.sys")
    kv.write(pd.DataFrame({"B": [1.0]}), tmp_path / "b.sys")
    with pytest.raises(ValueError, match="b.sys"):
        kd.read(str(tmp_path / "*.sys"))


@pytest.mark.parametrize("key,per,compression", [
    ("birdstrikes.csv/bytecode", 300, "bytecode"), ("airports.csv/none", 500, "none"),
    ("seattle-weather.csv/zlib", 211, "zlib"), ("big", 75_000, "bytecode"),
    ("big-zlib", 75_000, "zlib"), ("big", 99_999, "none")])
def test_write_one_file_reads_back_as_kv_write(files, tmp_path, scheduler, key, per, compression):
    src = kv.read(files[key])
    out = tmp_path / "one.sys"
    assert kd.write(kd.read(files[key], cases_per_partition=per), out,
                    compression=compression) == [str(out)]
    kv.write(src, tmp_path / "ref.sys", compression=compression)
    back, ref = kv.read(out), kv.read(tmp_path / "ref.sys")
    pd.testing.assert_frame_equal(back, src)
    pd.testing.assert_frame_equal(back, ref)
    m1, m2 = back.attrs["kovaio16"], ref.attrs["kovaio16"]
    m1.pop("created"), m2.pop("created")
    assert m1 == m2
    assert sorted(os.listdir(tmp_path)) == ["one.sys", "ref.sys"]


@pytest.mark.parametrize("compression", ["none", "bytecode"])
def test_write_frame_without_metadata_and_overrides(tmp_path, scheduler, compression):
    # Without metadata the widths and the integer formats come from the data: the texts
    # and numbers of the last partition are the widest.
    df = pd.DataFrame({"A": np.arange(25), "T": [f"t{i}" for i in range(25)],
                       "C": pd.Categorical(["x", "y"] * 12 + ["z"], categories=["z", "y", "x"]),
                       "D": pd.date_range("2020-01-01", periods=25, freq="D")})
    ddf = dd.from_pandas(df, npartitions=3)
    kd.write(ddf, tmp_path / "o.sys", compression=compression, variable_labels={"A": "the a"})
    back = kv.read(tmp_path / "o.sys")
    kv.write(df, tmp_path / "r.sys", compression=compression, variable_labels={"A": "the a"})
    ref = kv.read(tmp_path / "r.sys")
    pd.testing.assert_frame_equal(back, ref)
    m1, m2 = back.attrs["kovaio16"], ref.attrs["kovaio16"]
    m1.pop("created"), m2.pop("created")
    assert m1 == m2
    assert m1["variables"]["A"]["label"] == "the a"
    assert m1["variables"]["A"]["format"] == "F2" and m1["variables"]["T"]["width"] == 3
    assert m1["compression"] == compression
    assert sorted(os.listdir(tmp_path)) == ["o.sys", "r.sys"]


def _own_categories(df):
    return df.assign(T=df["T"].astype("category"))


def test_partitions_with_different_categories_are_refused(tmp_path, scheduler):
    df = pd.DataFrame({"T": [f"t{i}" for i in range(12)]})
    ddf = dd.from_pandas(df, npartitions=3).map_partitions(
        _own_categories, meta=df[:0].assign(T=pd.Categorical([])))
    with pytest.raises(ValueError, match="different value labels"):
        kd.write(ddf, tmp_path / "o.sys")
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("npart,names", [(3, ["part-0.sys", "part-1.sys", "part-2.sys"]),
                                         (12, [f"part-{i:02d}.sys" for i in range(12)])])
def test_write_a_file_per_partition(files, tmp_path, scheduler, npart, names):
    src = kv.read(files["penguins.csv/bytecode"])
    per = -(-len(src) // npart)
    ddf = kd.read(files["penguins.csv/bytecode"], cases_per_partition=per)
    assert ddf.npartitions == npart
    out = tmp_path / "out"
    written = kd.write(ddf, out / "part-*.sys", label="parts")
    assert written == [str(out / n) for n in names]
    assert sorted(os.listdir(out)) == names
    parts = _partitions(ddf)
    for name, part in zip(names, parts):
        back = kv.read(out / name)
        pd.testing.assert_frame_equal(back, part.reset_index(drop=True))
        assert back.attrs["kovaio16"]["file_label"] == "parts"
        # The widths of the source's dictionary are kept in every part.
        assert {k: v["width"] for k, v in back.attrs["kovaio16"]["variables"].items()} == \
            {k: v["width"] for k, v in src.attrs["kovaio16"]["variables"].items()}


def _widen(df, number, column):
    # Partition `number` gets a text wider than the dictionary's width.
    if len(df) and df.index[0] == number * 100:
        df = df.copy()
        df.iloc[0, df.columns.get_loc(column)] = "W" * 300
    return df


@pytest.mark.parametrize("pattern", ["p-*.sys", "one.sys"])
def test_text_wider_than_its_variable_names_column_and_partition(files, tmp_path, scheduler,
                                                                 pattern):
    src = kv.read(files["airports.csv/bytecode"])
    column = next(c for c in src.columns if src[c].dtype == object)
    ddf = kd.read(files["airports.csv/bytecode"], cases_per_partition=100)
    wide = ddf.map_partitions(_widen, 2, column, meta=ddf._meta)
    wide.attrs.update(copy.deepcopy(ddf.attrs))
    with pytest.raises(ValueError, match=rf"column '{column}', partition 2\b"):
        kd.write(wide, tmp_path / pattern)
    if pattern == "one.sys":
        assert os.listdir(tmp_path) == []
        return
    digits = len(str(ddf.npartitions - 1))
    assert not (tmp_path / f"p-{2:0{digits}d}.sys").exists()
    # Writes of other partitions may still be running: a temporary name of
    # partition 2 would mean its write began.
    assert not [n for n in os.listdir(tmp_path) if n.startswith(f".p-{2:0{digits}d}.sys.")]


def _fail(df, number):
    if len(df) and df.index[0] == number * 100:
        raise RuntimeError("partition failed")
    return df


@pytest.mark.parametrize("pattern", ["one.sys", "p-*.sys"])
def test_a_failing_partition_leaves_no_partial_file(files, tmp_path, scheduler, pattern):
    ddf = kd.read(files["airports.csv/none"], cases_per_partition=100)
    bad = ddf.map_partitions(_fail, 3, meta=ddf._meta)
    existing = tmp_path / "one.sys"
    if pattern == "one.sys":
        existing.write_bytes(b"old")
    with pytest.raises(Exception) as info:
        kd.write(bad, tmp_path / pattern)
    assert "partition failed" in str(info.value)
    if pattern == "one.sys":
        assert existing.read_bytes() == b"old"
        assert os.listdir(tmp_path) == ["one.sys"]
    else:
        digits = len(str(ddf.npartitions - 1))
        assert not (tmp_path / f"p-{3:0{digits}d}.sys").exists()
        assert not [n for n in os.listdir(tmp_path) if n.startswith(f".p-{3:0{digits}d}.sys.")]
        # The parts that were written are complete files.
        for name in os.listdir(tmp_path):
            if name.endswith(".sys"):
                k = int(name[2:-4])
                pd.testing.assert_frame_equal(kv.read(tmp_path / name),
                                              _partitions(ddf.partitions[k])[0].reset_index(drop=True))


_KILL_SCRIPT = r"""
import json, os, sys
import dask, distributed
import kovaio16.dask as kd

def die(df, number):
    # The worker process running partition `number` ends at once, as a killed one does.
    if len(df) and df.index[0] == number * 100:
        os._exit(17)
    return df

if __name__ == "__main__":
    source, target = sys.argv[1], sys.argv[2]
    # A task whose worker dies is not sent to another worker: the write fails at once.
    with dask.config.set({"distributed.scheduler.allowed-failures": 0,
                          "distributed.comm.timeouts.connect": "20s"}):
        with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                      host="127.0.0.1", dashboard_address=None) as cluster, \
                distributed.Client(cluster, set_as_default=False, timeout="30s") as client, \
                dask.config.set(scheduler=client.get):
            pids = set(client.run(os.getpid).values())
            ddf = kd.read(source, cases_per_partition=100)
            try:
                kd.write(ddf.map_partitions(die, 4, meta=ddf._meta), target)
                outcome = "written"
            except Exception as e:
                outcome = type(e).__name__ + ": " + str(e)
            after = set(client.run(os.getpid).values())
    print(json.dumps({"outcome": outcome, "killed": sorted(pids - after)}))
"""


def test_a_worker_killed_mid_write_leaves_no_partial_file(files, tmp_path):
    # Own cluster in a child process (its own session), so that a hang is ended by the
    # timeout with every process of the cluster.
    script = tmp_path / "kill_write.py"
    script.write_text(_KILL_SCRIPT)
    out = tmp_path / "out"
    out.mkdir()
    target = out / "one.sys"
    target.write_bytes(b"previous file")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    proc = subprocess.Popen([sys.executable, str(script), str(files["airports.csv/bytecode"]),
                             str(target)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, cwd=tmp_path, start_new_session=True, text=True)
    try:
        stdout, stderr = proc.communicate(timeout=180)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        proc.communicate()
        pytest.fail("the write with a killed worker did not end within 180 s")
    finally:
        try:
            os.killpg(proc.pid, 9)  # workers left behind, if any
        except ProcessLookupError:
            pass
    assert proc.returncode == 0, stderr[-3000:]
    result = json.loads(stdout.strip().splitlines()[-1])
    assert result["outcome"].startswith("KilledWorker"), result
    assert len(result["killed"]) == 1, result
    # The target holds the previous file; no temporary file, run or run directory is left.
    assert target.read_bytes() == b"previous file"
    assert os.listdir(out) == ["one.sys"]
