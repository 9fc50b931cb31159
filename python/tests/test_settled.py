"""Edges of reading and writing that the other tests pass by: the range of dates that
convert, name repairs, what writing takes from the metadata and what it does not,
Categoricals against the metadata's value labels, widths, part names."""
from __future__ import annotations

import datetime as dt
import warnings

import numpy as np
import pandas as pd
import pytest

import kovaio16 as kv

_EPOCH = dt.datetime(1582, 10, 14)


def _seconds(*ymd):
    return (dt.datetime(*ymd) - _EPOCH).total_seconds()


# Column, seconds since 14 Oct 1582, the timestamp read (None: stays numeric).
DATES = [
    ("LOW_IN", _seconds(1677, 9, 22), pd.Timestamp("1677-09-22")),
    ("LOW_OUT", _seconds(1677, 9, 20), None),
    ("HIGH_IN", _seconds(2262, 4, 10), pd.Timestamp("2262-04-10")),
    ("HIGH_OUT", _seconds(2262, 4, 12), None),
    ("EPOCH", 0.0, None),
]


def test_dates_convert_up_to_the_limits_of_datetime64(tmp_path):
    df = pd.DataFrame({name: [value, np.nan] for name, value, _ in DATES})
    path = tmp_path / "d.sys"
    kv.write(df, path, formats={name: "DATETIME20" for name, _, _ in DATES})
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        back = kv.read(path)
    warned = sorted(str(w.message).split(":")[0] for w in record if w.category is UserWarning)
    assert warned == sorted(name for name, _, ts in DATES if ts is None)
    for name, value, ts in DATES:
        if ts is None:
            assert back[name].dtype == np.float64 and back[name][0] == value, name
        else:
            assert str(back[name].dtype) == "datetime64[ns]" and back[name][0] == ts, name
        assert pd.isna(back[name][1])


# Columns, the file's encoding, the names written (None: a ValueError matching the text).
NAMES = [
    (["1" + "a" * 63], None, ["V1" + "a" * 62]),                    # the "V" cuts the end
    (["x" * 63 + "!", "x" * 63 + "_"], None, ["x" * 62 + "_2", "x" * 63 + "_"]),  # "_2" replaces the end
    (["AND", "and_2"], None, ["AND_3", "and_2"]),                  # reserved: a suffix, not taken
    ([" lead", "trail\t"], None, ["lead", "trail"]),               # blanks at the ends go
    (["a\u540db"], "windows-1252", ["a_b"]),                       # not in the file's encoding
    (["ok", 7], None, ["ok", "V7"]),
    (["a b", "A B"], None, "'a b' and 'A B'"),                     # equal apart from case
    (["x!" * 33], None, "longer than 64 bytes"),                   # 66 bytes, also when invalid
]


@pytest.mark.parametrize("columns,encoding,expected", NAMES)
def test_column_names(tmp_path, columns, encoding, expected):
    df = pd.DataFrame([[1.0] * len(columns)], columns=columns)
    meta = {"encoding": encoding} if encoding else None
    path = tmp_path / "n.sys"
    if isinstance(expected, str):
        with pytest.raises(ValueError, match=expected):
            kv.write(df, path, meta=meta)
        assert not path.exists()
        return
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        kv.write(df, path, meta=meta)
    assert list(kv.read_meta(path)["variables"]) == expected
    renamed = [(str(c), n) for c, n in zip(columns, expected) if str(c) != n]
    assert len(record) == 1 and record[0].category is UserWarning
    for old, new in renamed:
        assert f"{old!r} -> {new!r}" in str(record[0].message)


@pytest.mark.parametrize("source,argument,expected", [
    ("zlib", None, "bytecode"), ("zlib", "none", "none"), ("none", "zlib", "zlib"),
    ("none", None, "bytecode")])
def test_written_created_and_compression_are_not_the_metadata(tmp_path, source, argument, expected):
    kv.write(pd.DataFrame({"A": [1.0, 2.0]}), tmp_path / "src.sys", compression=source)
    df = kv.read(tmp_path / "src.sys")
    df.attrs["kovaio16"]["created"] = "1999-01-02T03:04:05"
    assert df.attrs["kovaio16"]["compression"] == source
    before = dt.datetime.now().replace(microsecond=0)
    kv.write(df, tmp_path / "out.sys", **({} if argument is None else {"compression": argument}))
    after = dt.datetime.now()
    meta = kv.read_meta(tmp_path / "out.sys")
    assert meta["compression"] == expected
    created = dt.datetime.fromisoformat(meta["created"])
    assert before - dt.timedelta(seconds=1) <= created <= after


# Metadata labels of the variable (None: none), the column, the values stored, the labels stored.
CATEGORICALS = [
    # Every category a label or the text of an unlabelled value: the underlying values.
    ({"type": "numeric", "value_labels": [[1.0, "one"], [2.0, "two"]]},
     pd.Categorical(["two", "one", "3", None]), [2.0, 1.0, 3.0, None], [[1.0, "one"], [2.0, "two"]]),
    ({"type": "string", "width": 1, "value_labels": [["m", "male"]]},
     pd.Categorical(["male", "f"]), ["m", "f"], [["m", "male"]]),
    # A category that is neither: codes 1..n in category order, labelled with the categories.
    ({"type": "numeric", "value_labels": [[1.0, "one"], [2.0, "two"]]},
     pd.Categorical(["one", "other"], categories=["other", "one"]), [2.0, 1.0],
     [[1.0, "other"], [2.0, "one"]]),
    # Categories that are numbers: the numbers.
    ({"type": "numeric", "value_labels": [[1.0, "one"]]},
     pd.Categorical([7.5, 1.0]), [7.5, 1.0], [[1.0, "one"]]),
    (None, pd.Categorical([3, 10, 3]), [3.0, 10.0, 3.0], []),
    (None, pd.Categorical(["b", "a"], categories=["b", "a"]), [1.0, 2.0], [[1.0, "b"], [2.0, "a"]]),
]


@pytest.mark.parametrize("var,column,values,labels", CATEGORICALS)
def test_categoricals_against_the_metadata(tmp_path, var, column, values, labels):
    df = pd.DataFrame({"C": column})
    meta = {"variables": {"C": var}} if var else None
    kv.write(df, tmp_path / "c.sys", meta=meta)
    back = kv.read(tmp_path / "c.sys")
    got = [None if (isinstance(v, float) and np.isnan(v)) else v for v in back["C"]]
    assert got == values
    assert back.attrs["kovaio16"]["variables"]["C"]["value_labels"] == labels


@pytest.mark.parametrize("meta_width,texts,width", [(3, ["abcdefgh", "x"], 8), (10, ["abc"], 10)])
def test_strings_wider_than_the_metadata_widen_the_variable(tmp_path, meta_width, texts, width):
    df = pd.DataFrame({"T": texts})
    kv.write(df, tmp_path / "w.sys", meta={"variables": {"T": {"type": "string", "width": meta_width}}})
    back = kv.read(tmp_path / "w.sys")
    assert back["T"].tolist() == texts
    assert back.attrs["kovaio16"]["variables"]["T"]["width"] == width


def test_metadata_spellings_of_a_plain_file(tmp_path):
    path = tmp_path / "p.sys"
    kv.write(pd.DataFrame({"T": ["caf\u00e9"]}), path, meta={"encoding": "windows-1252"})
    meta = kv.read_meta(path)
    assert (meta["mr_sets"], meta["variable_sets"], meta["documents"]) == (None, None, [])
    # The name of the encoding record is given as the file spells it.
    data = path.read_bytes()
    assert data.count(b"windows-1252") == 1
    path.write_bytes(data.replace(b"windows-1252", b"WINDOWS-1252"))
    assert kv.read_meta(path)["encoding"] == "WINDOWS-1252"
    assert kv.read(path)["T"].tolist() == ["caf\u00e9"]


@pytest.mark.parametrize("npartitions,first,last", [
    (1, "p-0.sys", "p-0.sys"), (10, "p-0.sys", "p-9.sys"), (11, "p-00.sys", "p-10.sys"),
    (101, "p-000.sys", "p-100.sys")])
def test_part_names_are_padded_to_the_largest_number(npartitions, first, last):
    kd = pytest.importorskip("kovaio16.dask")
    names = kd.part_names("out/p-*.sys", npartitions)
    assert len(names) == npartitions
    assert (names[0], names[-1]) == (f"out/{first}", f"out/{last}")


# Dates and the seconds since 14 Oct 1582 the library's date table gives for them.
ANCHORS = [("1970-01-01", 12219379200.0), ("2000-01-01", 13166064000.0), ("2000-02-29", 13171161600.0)]


def test_dates_are_stored_as_the_library_counts_them(tmp_path):
    df = pd.DataFrame({"D": pd.to_datetime([d for d, _ in ANCHORS])})
    kv.write(df, tmp_path / "a.sys")
    assert kv.read(tmp_path / "a.sys", convert_dates=False)["D"].tolist() == [s for _, s in ANCHORS]
    secs = pd.DataFrame({"S": [s for _, s in ANCHORS]})
    kv.write(secs, tmp_path / "s.sys", formats={"S": "DATE11"})
    pd.testing.assert_series_equal(kv.read(tmp_path / "s.sys")["S"], df["D"], check_names=False)
