"""Frames written then read back: values, dtypes and metadata."""
from __future__ import annotations

import json
import math

import numpy as np
import pandas as pd
import pytest

import kovaio16 as kv
from conftest import DATASETS, load_dataset


def _expected(df: pd.DataFrame) -> pd.DataFrame:
    """What reading gives for a CSV frame: numbers float64, missing texts empty."""
    out = df.copy()
    for c in out.columns:
        if out[c].dtype == object:
            out[c] = out[c].where(out[c].notna(), "").astype(object)
        else:
            out[c] = out[c].astype("float64")
    return out


@pytest.mark.parametrize("compression", ["none", "bytecode"])
@pytest.mark.parametrize("dataset", DATASETS)
def test_shared_data_sets(tmp_path, dataset, compression):
    df = load_dataset(dataset)
    path = tmp_path / "out.sys"
    kv.write(df, path, compression=compression)
    back = kv.read(path)
    pd.testing.assert_frame_equal(back, _expected(df))
    meta = back.attrs["kovaio16"]
    assert meta["compression"] == compression
    assert meta["case_count"] == len(df)
    assert list(meta["variables"]) == list(df.columns)
    json.dumps(meta)

    # A frame read back, written again, reads back with equal frame and metadata.
    again = tmp_path / "again.sys"
    kv.write(back, again, compression=compression)
    third = kv.read(again)
    pd.testing.assert_frame_equal(third, back)
    m2 = dict(third.attrs["kovaio16"])
    m1 = dict(meta)
    m1.pop("created"), m2.pop("created")
    assert m2 == m1
    assert kv.read_meta(again)["variables"] == m1["variables"]


def test_metadata_round_trip_and_overrides(tmp_path):
    df = pd.DataFrame({"AGE": [20, 35, 99, -1], "SEX": ["m", "f", "x", "f"], "W": [1.0, 2.0, 1.5, 1.0]})
    path = tmp_path / "m.sys"
    kv.write(df, path, label="People", weight="W",
             variable_labels={"AGE": "Age in years", "SEX": "Sex"},
             value_labels={"AGE": {99: "refused"}, "SEX": [["m", "male"], ["f", "female"]]},
             missing={"AGE": {"values": [99], "range": [float("-inf"), -1]},
                      "SEX": {"values": ["x"], "range": None}},
             formats={"AGE": "F3", "W": "F6.1"}, measure={"AGE": "unknown"})
    meta = kv.read_meta(path)
    assert meta["file_label"] == "People"
    assert meta["weight"] == "W"
    assert meta["encoding"] == "UTF-8"
    assert meta["created"] is not None and len(meta["created"]) == 19
    age, sex, w = (meta["variables"][n] for n in ("AGE", "SEX", "W"))
    assert age["label"] == "Age in years" and sex["label"] == "Sex"
    assert age["value_labels"] == [[99.0, "refused"]]
    assert sex["value_labels"] == [["m", "male"], ["f", "female"]]  # in the order given
    assert age["missing"] == {"values": [99.0], "range": [-math.inf, -1.0]}
    assert sex["missing"] == {"values": ["x"], "range": None}
    assert (age["format"], w["format"], w["write_format"]) == ("F3", "F6.1", "F6.1")
    assert (sex["type"], sex["width"], sex["format"], sex["alignment"]) == ("string", 1, "A1", "left")
    assert json.loads(json.dumps(meta)) is not None

    # meta= wins over df.attrs; the attrs of a frame read are carried over.
    df2 = kv.read(path, user_missing=True)
    kv.write(df2, tmp_path / "m2.sys", meta={"file_label": "Other", "variables": {"W": {"label": "Weight"}}})
    meta2 = kv.read_meta(tmp_path / "m2.sys")
    assert meta2["file_label"] == "Other"
    assert meta2["variables"]["W"]["label"] == "Weight"
    assert meta2["variables"]["AGE"] == age
    assert meta2["weight"] == "W"
    # Without its weight column, a frame's metadata names no weight.
    kv.write(df2[["AGE", "SEX"]], tmp_path / "m3.sys")
    assert kv.read_meta(tmp_path / "m3.sys")["weight"] is None


def test_column_types(tmp_path):
    df = pd.DataFrame({
        "I": pd.array([1, None, -30000], dtype="Int64"),
        "B": [True, False, True],
        "F": [0.1, np.nan, 1e300],
        "S": pd.array(["a", None, "ccc"], dtype="string"),
        "T": pd.to_timedelta(["1 days 02:00:00", None, "00:00:01.5"]),
    })
    path = tmp_path / "t.sys"
    kv.write(df, path)
    back = kv.read(path)
    assert list(back.dtypes.astype(str)) == ["float64", "float64", "float64", "object", "timedelta64[ns]"]
    assert back["I"].tolist()[0] == 1.0 and np.isnan(back["I"][1]) and back["I"][2] == -30000
    assert back["B"].tolist() == [1.0, 0.0, 1.0]
    assert back["S"].tolist() == ["a", "", "ccc"]
    assert back["T"][0] == pd.Timedelta("1 days 02:00:00") and pd.isna(back["T"][1])
    assert back["T"][2] == pd.Timedelta(seconds=1.5)
    meta = back.attrs["kovaio16"]["variables"]
    assert meta["S"]["width"] == 3 and meta["T"]["format"].startswith("TIME")


def test_categoricals(tmp_path):
    df = pd.DataFrame({
        "C": pd.Categorical(["b", "a", None, "b"], categories=["b", "a"]),
        "N": pd.Categorical([2.5, 1.0, 2.5, None]),
    })
    path = tmp_path / "c.sys"
    kv.write(df, path)
    plain = kv.read(path)
    assert plain["C"].tolist()[:2] == [1.0, 2.0] and np.isnan(plain["C"][2])
    assert plain["N"].tolist()[:3] == [2.5, 1.0, 2.5]
    meta = plain.attrs["kovaio16"]["variables"]
    assert meta["C"]["value_labels"] == [[1.0, "b"], [2.0, "a"]]
    assert meta["N"]["value_labels"] == []
    labelled = kv.read(path, labels=True)
    assert list(labelled["C"].cat.categories) == ["b", "a"]
    assert labelled["C"].tolist()[:2] == ["b", "a"] and pd.isna(labelled["C"][2])

    # A Categorical read with labels=True writes its underlying values back,
    # also for categories that are texts of unlabelled values.
    df3 = pd.DataFrame({"X": [1.0, 2.0, 3.0, 7.0]})
    kv.write(df3, tmp_path / "x.sys", value_labels={"X": {1: "one", 2: "two"}})
    cat = kv.read(tmp_path / "x.sys", labels=True)
    assert list(cat["X"].cat.categories) == ["one", "two", "3", "7"]
    kv.write(cat, tmp_path / "x2.sys")
    again = kv.read(tmp_path / "x2.sys")
    assert again["X"].tolist() == [1.0, 2.0, 3.0, 7.0]
    assert again.attrs["kovaio16"]["variables"]["X"]["value_labels"] == [[1.0, "one"], [2.0, "two"]]


def test_name_repair_warns_once(tmp_path):
    df = pd.DataFrame({"A B": [1.0], "A_B": [2.0], "1X": [3.0], "AND": [4.0]})
    with pytest.warns(UserWarning, match="repaired") as record:
        kv.write(df, tmp_path / "r.sys")
    assert len(record) == 1
    assert "'A B' -> 'A_B_2'" in str(record[0].message)
    assert list(kv.read(tmp_path / "r.sys").columns) == ["A_B_2", "A_B", "V1X", "AND_2"]


def test_existing_target_is_replaced_with_its_mode(tmp_path):
    path = tmp_path / "m.sys"
    path.write_bytes(b"old")
    path.chmod(0o640)
    kv.write(pd.DataFrame({"A": [1.0]}), path)
    assert kv.read(path)["A"].tolist() == [1.0]
    assert path.stat().st_mode & 0o777 == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["m.sys"]


@pytest.mark.parametrize("order", ["C", "F", "reversed"])
def test_columns_that_are_views_into_a_block(tmp_path, order):
    values = np.arange(60, dtype=np.float64).reshape(20, 3)
    values = values[::-1, ::-1] if order == "reversed" else np.asarray(values, order=order)
    values[3, 1] = np.nan
    df = pd.DataFrame(values, columns=["A", "B", "C"])
    df["S"] = [f"r{i}" for i in range(20)]
    kv.write(df, tmp_path / "v.sys")
    back = kv.read(tmp_path / "v.sys")
    np.testing.assert_array_equal(back[["A", "B", "C"]].to_numpy(), values)


def test_zlib_level_and_threads(tmp_path):
    rng = np.random.default_rng(3)
    df = pd.DataFrame({"X": rng.integers(0, 1000, 200_000) / 4.0,
                       "S": np.array(["a", "bb", "ccc"], dtype=object)[rng.integers(0, 3, 200_000)]})
    files = {}
    for level, threads in [(0, 1), (6, 1), (6, 4), (9, 2)]:
        path = tmp_path / f"z{level}_{threads}.sys"
        kv.write(df, path, compression="zlib", zlib_level=level, zlib_threads=threads)
        pd.testing.assert_frame_equal(kv.read(path), df, check_like=True)
        files[level, threads] = path.read_bytes()
    # The thread count does not change the file (past its header's time stamp).
    assert files[6, 1][176:] == files[6, 4][176:]
    assert len(files[0, 1]) > len(files[6, 1]) >= len(files[9, 2])
    for bad in [{"zlib_level": 10}, {"zlib_level": -1}, {"zlib_level": 1.5}, {"zlib_threads": 0},
                {"zlib_threads": 257}, {"zlib_threads": True}]:
        with pytest.raises(ValueError, match=next(iter(bad))):
            kv.write(df, tmp_path / "bad.sys", compression="zlib", **bad)
    assert not (tmp_path / "bad.sys").exists()


def test_write_threads(tmp_path):
    # More than one batch of case images (1 MiB with threads): numbers
    # row-major and as separate columns, with a string column (built on the
    # calling thread) for byte code.
    rng = np.random.default_rng(5)
    block = rng.integers(-120, 200, (40_000, 9)).astype(np.float64)
    block[::7, 2] = np.nan
    block[1::3, 4] += 0.25
    frames = {"numbers": pd.DataFrame(block, columns=[f"V{i}" for i in range(9)])}
    mixed = frames["numbers"].copy()
    mixed.insert(3, "S", np.array(["", "ab", "cdefghij"], dtype=object)[rng.integers(0, 3, len(mixed))])
    frames["mixed"] = mixed
    for name, df in frames.items():
        for compression in ("none", "bytecode"):
            files = {}
            for threads in (1, 3, None):
                path = tmp_path / f"{name}_{compression}_{threads}.sys"
                kv.write(df, path, compression=compression, threads=threads)
                files[threads] = path.read_bytes()
            pd.testing.assert_frame_equal(kv.read(path), df)
            # The same file whatever the thread count (past the header's time stamp).
            assert files[1][176:] == files[3][176:] == files[None][176:], (name, compression)
    for bad in [{"threads": -1}, {"threads": 65}, {"threads": 2.0}]:
        with pytest.raises(ValueError, match="threads"):
            kv.write(frames["numbers"], tmp_path / "bad.sys", **bad)
    assert not (tmp_path / "bad.sys").exists()


@pytest.mark.parametrize("date,time,expected", [
    ("05 Jan 96", "14:03:09", "1996-01-05T14:03:09"),
    ("31 Dec 69", "23:59:59", "2069-12-31T23:59:59"),
    ("01 Feb 70", "00:00:00", "1970-02-01T00:00:00"),
    ("garbage!!", "00:00:00", None),
])
def test_created_years(date, time, expected):
    from kovaio16._meta import created_text
    assert created_text(date, time) == expected
