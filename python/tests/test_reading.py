"""Reading: files of the C++ side, dates, labels, user-missing values, ranges, encodings."""
from __future__ import annotations

import csv
import io
import struct
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

import kovaio16 as kv
from conftest import DATA, DATASETS


def _cases(tool, path, *args):
    out = subprocess.run([tool, "cases", "--tsv", str(path), *args], check=True,
                         capture_output=True).stdout.decode("utf-8")
    return list(csv.reader(io.StringIO(out), delimiter="\t"))


def _as_written(meta):
    """The metadata a file of kova import has once written again from Python.

    kova import writes no display record: a number shows as measure unknown,
    width 8, right-aligned, which the writer takes as "not set" and writes
    as its default, scale.
    """
    for v in meta["variables"].values():
        if (v["type"], v["measure"], v["display_width"], v["alignment"]) == ("numeric", "unknown", 8, "right"):
            v["measure"] = "scale"
    return meta


@pytest.mark.parametrize("compress", [False, True])
@pytest.mark.parametrize("dataset", DATASETS)
def test_files_of_kova_import_read_as_the_c_interface_gives(tmp_path, kova_tool, clib, dataset, compress):
    path = tmp_path / "imp.sys"
    subprocess.run([kova_tool, "import", str(DATA / dataset), str(path)] + (["--compress"] if compress else []),
                   check=True, capture_output=True)
    df = kv.read(path)
    c = clib.read_file(str(path))
    # kova import keeps the headers as long names; the classic interface sees
    # the short names.
    variables = df.attrs["kovaio16"]["variables"]
    assert [v["short_name"] for v in variables.values()] == c["names"]
    assert {v["short_name"]: v["label"] for v in variables.values() if v["label"]} == c["labels"]
    assert len(df) == len(c["rows"])
    for j, name in enumerate(df.columns):
        expected = [r[j] for r in c["rows"]]
        got = df[name].tolist()
        if df[name].dtype == object:
            assert got == [e.decode("utf-8").rstrip(" ") for e in expected]  # kova import writes UTF-8
        else:
            assert [None if np.isnan(g) else g for g in got] == expected
    # Written again from Python, the frame and its dictionary come back equal.
    kv.write(df, tmp_path / "again.sys", compression="bytecode" if compress else "none")
    again = kv.read(tmp_path / "again.sys")
    pd.testing.assert_frame_equal(again, df)
    m1, m2 = dict(df.attrs["kovaio16"]), dict(again.attrs["kovaio16"])
    m1.pop("created"), m2.pop("created")
    assert m2 == _as_written(m1)


@pytest.mark.parametrize("dataset", ["penguins.csv", "birdstrikes.csv"])
def test_files_of_python_read_by_the_c_interface_and_kova(tmp_path, kova_tool, clib, dataset):
    src = pd.read_csv(DATA / dataset, keep_default_na=False, na_values=[""])
    src.columns = [f"V{i}" for i in range(len(src.columns))]
    path = tmp_path / "py.sys"
    kv.write(src, path, variable_labels={"V0": "first column"}, value_labels={"V0": {"x": "ex"}}
             if src["V0"].dtype != object or src["V0"].str.len().max() <= 8 else {})
    c = clib.read_file(str(path))
    assert c["names"] == list(src.columns)
    assert c["labels"] == {"V0": "first column"}
    for j, name in enumerate(src.columns):
        col = src[name]
        got = [r[j] for r in c["rows"]]
        if col.dtype == object:
            assert [g.decode("cp1252").rstrip(" ") for g in got] == col.fillna("").tolist()
        else:
            assert got == [None if pd.isna(v) else float(v) for v in col]
    rows = _cases(kova_tool, path)
    assert rows[0] == list(src.columns)
    assert len(rows) == len(src) + 1


def test_dates_and_durations(tmp_path):
    df = pd.DataFrame({"D": pd.to_datetime(["1700-01-01", "1970-01-01 00:00:01", "2012-02-29 23:59:59.25", None]),
        "T": pd.to_timedelta(["-01:00:00", "100:00:00", "0s", None])})
    path = tmp_path / "d.sys"
    kv.write(df, path)
    back = kv.read(path)
    pd.testing.assert_frame_equal(back, df)
    raw = kv.read(path, convert_dates=False)
    assert raw["D"][1] == 12219379201.0
    assert raw["T"].tolist()[:3] == [-3600.0, 360000.0, 0.0]

    # Format codes of the table become timestamps too, read as seconds since 14 Oct 1582.
    secs = pd.DataFrame({"A": [12219379200.0 + 86400 * 366, np.nan], "B": [0.0, 12219379200.0]})
    kv.write(secs, tmp_path / "s.sys", formats={"A": "ADATE10", "B": "F8.2"})
    got = kv.read(tmp_path / "s.sys")
    assert str(got["A"].dtype) == "datetime64[ns]" and got["A"][0] == pd.Timestamp("1971-01-02")
    assert got["B"].dtype == np.float64


def test_dates_out_of_range_stay_numeric_with_a_warning(tmp_path):
    df = pd.DataFrame({"OLD": [0.0, 1e10], "OK": [12219379200.0, np.nan]})
    kv.write(df, tmp_path / "o.sys", formats={"OLD": "DATE11", "OK": "DATE11"})
    with pytest.warns(UserWarning, match="OLD") as record:
        back = kv.read(tmp_path / "o.sys")
    assert len(record) == 1
    assert back["OLD"].tolist() == [0.0, 1e10]
    assert back["OK"][0] == pd.Timestamp("1970-01-01")


def test_labels_categories_order(tmp_path):
    df = pd.DataFrame({"X": [3.0, 1.0, 2.5, 10.0, np.nan, 3.0, 1e20], "S": ["b", "zz", "a", "b", "", "c", "a"]})
    kv.write(df, tmp_path / "l.sys", value_labels={"X": {3: "three", 1: "one", 2: "two"},
                                                    "S": {"b": "bee", "c": "bee"}})
    back = kv.read(tmp_path / "l.sys", labels=True)
    # Labels in the file's order, then unlabelled values ascending, as kova cases writes numbers.
    assert list(back["X"].cat.categories) == ["three", "one", "two", "2.5", "10", "1e+20"]
    assert back["X"].tolist()[:4] == ["three", "one", "2.5", "10"] and pd.isna(back["X"][4])
    assert list(back["S"].cat.categories) == ["bee", "", "a", "zz"]
    assert back["S"].tolist() == ["bee", "zz", "a", "bee", "", "bee", "a"]
    assert kv.read(tmp_path / "l.sys", labels=True, first=7)["X"].dtype == "category"


def test_labels_of_files_from_kova_import(tmp_path, kova_tool):
    dictionary = tmp_path / "d.json"
    dictionary.write_text(
        '{"label": "Palmer penguins", "weight": "MASS", "columns": ['
        '{"column": "Flipper Length (mm)", "value_labels": {"195": "medium", "181": "short"}},'
        '{"column": "Body Mass (g)", "name": "MASS", "print": {"type": 5, "width": 6, "decimals": 0},'
        ' "missing": {"range": ["lowest", 0], "value": 9999}},'
        '{"column": "Sex", "missing": ["NA"], "value_labels": {"MALE": "male", "FEMALE": "female"}}]}')
    path = tmp_path / "p.sys"
    subprocess.run([kova_tool, "import", str(DATA / "penguins.csv"), str(path), "--dictionary",
                    str(dictionary)], check=True, capture_output=True)
    flipper = "Flipper_Length__mm_"  # the header, repaired into a name
    labelled = kv.read(path, labels=True, columns=[flipper])
    cases = _cases(kova_tool, path, "--labels")
    col = cases[0].index(flipper)
    assert [None if pd.isna(v) else v for v in labelled[flipper]] == [r[col] or None for r in cases[1:]]
    # The labels in the order of the dictionary file, which kova import keeps.
    assert list(labelled[flipper].cat.categories[:2]) == ["medium", "short"]

    meta = kv.read_meta(path)
    assert (meta["file_label"], meta["weight"]) == ("Palmer penguins", "MASS")
    assert meta["variables"]["MASS"]["missing"] == {"values": [9999.0], "range": [float("-inf"), 0.0]}
    assert meta["variables"]["MASS"]["format"] == "F6"
    assert meta["variables"]["Sex"]["missing"] == {"values": ["NA"], "range": None}
    # Read with labels and written again from Python: same dictionary, same values.
    frame = kv.read(path, labels=True, user_missing=True)
    kv.write(frame, tmp_path / "again.sys", compression="none")
    m2 = kv.read_meta(tmp_path / "again.sys")
    meta.pop("created"), m2.pop("created")
    assert m2 == _as_written(meta)
    pd.testing.assert_frame_equal(kv.read(tmp_path / "again.sys", user_missing=True),
                                  kv.read(path, user_missing=True))


def test_user_missing(tmp_path):
    df = pd.DataFrame({"N": [1.0, 9.0, -5.0, 4.0, np.nan], "R": [0.0, 5.0, 10.0, 11.0, 99.0],
                       "S": ["ok", "NA", "x", "NA", "ok"]})
    kv.write(df, tmp_path / "u.sys", missing={"N": {"values": [9, 4]}, "R": {"values": [99], "range": [5, 10]},
                                               "S": {"values": ["NA"]}})
    plain = kv.read(tmp_path / "u.sys")
    assert [None if np.isnan(v) else v for v in plain["N"]] == [1.0, None, -5.0, None, None]
    assert [None if np.isnan(v) else v for v in plain["R"]] == [0.0, None, None, 11.0, None]
    assert plain["S"].tolist() == ["ok", None, "x", None, "ok"]
    kept = kv.read(tmp_path / "u.sys", user_missing=True)
    pd.testing.assert_frame_equal(kept, df, check_like=False)


def test_first_limit_and_chunks(tmp_path):
    df = pd.DataFrame({"K": np.arange(1000, dtype=np.float64), "S": [f"s{i}" for i in range(1000)]})
    for compression in ("none", "bytecode"):
        path = tmp_path / f"{compression}.sys"
        kv.write(df, path, compression=compression)
        part = kv.read(path, first=990, limit=5)
        assert part.index.equals(pd.RangeIndex(990, 995))
        assert part["K"].tolist() == [990.0, 991.0, 992.0, 993.0, 994.0]
        assert part["S"].tolist() == ["s990", "s991", "s992", "s993", "s994"]
        tail = kv.read(path, first=995, limit=100)
        assert tail.index.equals(pd.RangeIndex(995, 1000))
        for empty in (kv.read(path, first=1000), kv.read(path, first=5000), kv.read(path, limit=0)):
            assert len(empty) == 0 and list(empty.columns) == ["K", "S"]
            assert list(empty.dtypes.astype(str)) == ["float64", "object"]
        chunks = list(kv.read_chunks(path, chunksize=300, first=100, columns=["S", "K"]))
        assert [len(c) for c in chunks] == [300, 300, 300]
        assert [c.index[0] for c in chunks] == [100, 400, 700]
        pd.testing.assert_frame_equal(pd.concat(chunks), df[["S", "K"]].iloc[100:])
        chunks[0].attrs["kovaio16"]["file_label"] = "changed"
        assert chunks[1].attrs["kovaio16"]["file_label"] is None
        limited = list(kv.read_chunks(path, chunksize=4, limit=10))
        assert [len(c) for c in limited] == [4, 4, 2] and limited[-1].index[-1] == 9


def test_columns_select_and_order(tmp_path):
    df = pd.DataFrame({"A": [1.0], "B": ["b"], "C": [3.0]})
    kv.write(df, tmp_path / "c.sys")
    assert list(kv.read(tmp_path / "c.sys", columns=["C", "A"]).columns) == ["C", "A"]
    with pytest.raises(KeyError, match="'NOPE'"):
        kv.read(tmp_path / "c.sys", columns=["A", "NOPE"])


def test_encoding_and_undecodable_bytes(tmp_path, clib):
    path = tmp_path / "e.sys"
    clib.write_strings(str(path), b"TXT", 4, [b"caf\xe9", b"ok", b"a\x81b"])
    with pytest.raises(UnicodeDecodeError, match=r"TXT, case 2"):
        kv.read(path)
    assert kv.read(path, first=0, limit=2)["TXT"].tolist() == ["café", "ok"]
    assert kv.read(path, encoding="latin-1")["TXT"].tolist() == ["café", "ok", "a\x81b"]
    assert kv.read_meta(path)["encoding"] == "windows-1252"


def test_undecodable_value_is_located_by_the_core(tmp_path):
    # A windows-1252 file read as UTF-8: case 17000 holds the only byte that
    # is no UTF-8, behind the first run of cases the binding reads at once.
    texts = ["ok"] * 20000
    texts[17000] = "caf\u00e9"
    path = tmp_path / "u.sys"
    kv.write(pd.DataFrame({"N": np.arange(20000.0), "TXT": texts}), path,
             meta={"encoding": "windows-1252"})
    for read in (lambda: kv.read(path, encoding="UTF-8", first=100),
                 lambda: list(kv.read_chunks(path, chunksize=5000, encoding="UTF-8"))):
        with pytest.raises(UnicodeDecodeError) as e:
            read()
        assert (e.value.object, e.value.start, e.value.end) == (b"caf\xe9", 3, 4)
        assert e.value.reason.startswith("variable TXT, case 17000: ")
    assert kv.read(path, encoding="UTF-8", limit=17000)["TXT"].eq("ok").all()


@pytest.mark.parametrize("encoding", ["UTF-8", "windows-1252"])
@pytest.mark.parametrize("compression", ["none", "bytecode"])
def test_strings_of_every_width_and_repetition(tmp_path, encoding, compression):
    # Narrow and wide values (read into fixed slots, over 16 bytes, or as
    # text), values sharing their first 16 bytes, prefixes of each other,
    # non-ASCII ones, and more distinct values than the binding keeps.
    n = 70000
    rng = np.random.default_rng(7)
    few = np.array(["", "a", "ab", "abc", "abcdefgh", "abcdefghi", "né", "€uro"], dtype=object)
    shared = np.array(["x" * 16 + t for t in ["", "1", "2", "22", "é" * 3]], dtype=object)
    df = pd.DataFrame({
        "FEW": few[rng.integers(0, len(few), n)],
        "SHARED": shared[rng.integers(0, len(shared), n)],
        "DISTINCT": [f"value {i} of many" for i in range(n)],
        "WIDE": np.array(["w" * 300, "é" * 200, "", "short"], dtype=object)[rng.integers(0, 4, n)],
    })
    df.loc[5, "FEW"] = None
    path = tmp_path / "s.sys"
    kv.write(df, path, compression=compression, meta={"encoding": encoding})
    back = kv.read(path)
    expected = df.fillna("")
    pd.testing.assert_frame_equal(back, expected, check_like=True)
    # Equal values are one object (repeated texts cost no memory per case).
    assert len({id(v) for v in back["FEW"]}) == len(set(back["FEW"]))
    # Each str's reference count is the number of cells holding it (the
    # binding adds the uses of a repeated value in one step).
    for name in back.columns:
        cells = back[name].to_numpy()
        ids = np.fromiter(map(id, cells), dtype=np.uint64, count=len(cells))
        for row in (0, 1, n // 2, n - 1):
            value = cells[row]
            if value != "":  # the empty str is shared by the interpreter
                assert sys.getrefcount(value) - 2 == int((ids == id(value)).sum()), (name, row)
    pd.testing.assert_frame_equal(kv.read(path, first=n - 20000, columns=["WIDE", "FEW"]),
                                  expected[["WIDE", "FEW"]].iloc[n - 20000:])


def test_threads_reading_and_writing_at_once(tmp_path):
    from concurrent.futures import ThreadPoolExecutor

    frames = [pd.DataFrame({"K": np.arange(20000, dtype=np.float64) * k, "S": [f"t{k}"] * 20000})
              for k in range(4)]

    def work(k):
        path = tmp_path / f"t{k}.sys"
        for _ in range(3):
            kv.write(frames[k], path)
            pd.testing.assert_frame_equal(kv.read(path), frames[k])
        return k

    with ThreadPoolExecutor(4) as pool:
        assert sorted(pool.map(work, range(4))) == [0, 1, 2, 3]


@pytest.mark.parametrize("compression", ["none", "bytecode"])
@pytest.mark.parametrize("recorded", [-1, 5])
def test_files_with_unknown_or_stale_case_counts(tmp_path, compression, recorded):
    df = pd.DataFrame({"K": np.arange(300, dtype=np.float64), "S": [f"v{i % 7}" for i in range(300)]})
    path = tmp_path / "n.sys"
    kv.write(df, path, compression=compression)
    data = bytearray(path.read_bytes())
    assert int.from_bytes(data[80:84], "little", signed=True) == 300  # the header's case count
    data[80:84] = recorded.to_bytes(4, "little", signed=True)
    # The 64-bit count of record 7/16 (head 7, 16, 8, 2; then 1 and the count) says the same.
    at = data.index(struct.pack("<4i", 7, 16, 8, 2)) + 16 + 8
    assert struct.unpack_from("<q", data, at)[0] == 300
    struct.pack_into("<q", data, at, recorded)
    path.write_bytes(bytes(data))
    assert kv.read_meta(path)["case_count"] == (None if recorded < 0 else recorded)
    # Every case the data hold is read, whatever the header says.
    pd.testing.assert_frame_equal(kv.read(path), df)
    pd.testing.assert_frame_equal(kv.read(path, first=250), df.iloc[250:])
    assert [len(c) for c in kv.read_chunks(path, chunksize=128)] == [128, 128, 44]
