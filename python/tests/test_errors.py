"""Refused input and unreadable files: a clear exception, nothing left behind."""
from __future__ import annotations

import os

import numpy as np
import pandas as pd
import pytest

import kovaio16 as kv

REFUSED = [
    ("complex", pd.DataFrame({"A": [1.0], "Z": [1 + 2j]}), {}, r"'Z'.*complex"),
    ("mixed objects", pd.DataFrame({"A": [1.0, 2.0], "M": ["x", 3]}), {}, r"'M'.*int"),
    ("objects that are not text", pd.DataFrame({"O": pd.Series([1, 2], dtype=object)}), {}, r"'O'"),
    ("bytes", pd.DataFrame({"B": [b"x", b"y"]}), {}, r"'B'.*bytes"),
    ("a missing time among texts", pd.DataFrame({"T": pd.Series(["x", pd.NaT, None], dtype=object)}), {},
     r"'T'.*NaTType"),
    ("unhashable objects among texts", pd.DataFrame({"L": pd.Series(["x", [1, 2]], dtype=object)}), {},
     r"'L'.*list"),
    ("periods", pd.DataFrame({"P": pd.period_range("2020-01", periods=2, freq="M")}), {}, r"'P'.*period"),
    ("text over 32767 bytes", pd.DataFrame({"S": ["a", "b" * 32768]}), {}, r"'S', row 1"),
    ("name over 64 bytes", pd.DataFrame({"N" * 65: [1.0]}), {}, r"longer than 64 bytes"),
    ("names equal apart from case", pd.DataFrame({"Abc": [1.0], "ABC": [2.0]}), {}, r"'Abc' and 'ABC'"),
    ("unknown format", pd.DataFrame({"A": [1.0]}), {"formats": {"A": "XYZ8"}}, r"'XYZ8'"),
    ("format the library refuses", pd.DataFrame({"A": [1.0]}), {"formats": {"A": "F8.9"}}, r"'A': print format"),
    ("unknown column in overrides", pd.DataFrame({"A": [1.0]}), {"variable_labels": {"B": "x"}}, r"'B'"),
    ("text outside the file's encoding", pd.DataFrame({"S": ["ok", "\u4e2d"]}), {"meta": {"encoding": "windows-1252"}}, r"'S', row 1"),
    ("label outside the file's encoding", pd.DataFrame({"A": [1.0]}),
     {"meta": {"encoding": "windows-1252"}, "variable_labels": {"A": "\u4e2d"}}, r"A: label"),
    ("value label over 120 bytes", pd.DataFrame({"A": [1.0]}), {"value_labels": {"A": {1: "x" * 121}}}, r"'A'.*value label"),
    ("unknown role", pd.DataFrame({"A": [1.0]}), {"meta": {"variables": {"A": {"role": "boss"}}}}, r"'A': role"),
    ("weight that is no column", pd.DataFrame({"A": [1.0]}), {"weight": "W"}, r"weight.*'W'"),
    ("weight that is a string", pd.DataFrame({"A": [1.0], "S": ["x"]}), {"weight": "S"}, r"weight.*not numeric"),
]


@pytest.mark.parametrize("df,kwargs,message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_refused_input_writes_nothing(tmp_path, df, kwargs, message):
    target = tmp_path / "out.sys"
    target.write_bytes(b"previous content")
    with pytest.raises((ValueError, KeyError), match=message):
        kv.write(df, target, **kwargs)
    assert target.read_bytes() == b"previous content"
    assert os.listdir(tmp_path) == ["out.sys"]


def test_refusals_release_what_they_hold(tmp_path):
    # More refusals than the library has handles, then writes that must work.
    for i in range(25):
        with pytest.raises(ValueError):
            kv.write(pd.DataFrame({"A": [1.0], "b" * (65 if i % 2 else 1): [2.0]}), tmp_path / "r.sys",
                     formats={} if i % 2 else {"A": "F8.9"})
    kv.write(pd.DataFrame({"A": [1.0]}), tmp_path / "r.sys")
    assert kv.read(tmp_path / "r.sys")["A"].tolist() == [1.0]
    assert os.listdir(tmp_path) == ["r.sys"]


def _good_file(path, compression="none"):
    df = pd.DataFrame({"A": np.arange(200, dtype=np.float64), "S": ["text"] * 200})
    kv.write(df, path, compression=compression)
    return path.read_bytes()


@pytest.mark.parametrize("compression", ["none", "bytecode"])
def test_damaged_files(tmp_path, compression):
    data = _good_file(tmp_path / "good.sys", compression)
    cut = tmp_path / "cut.sys"
    cut.write_bytes(data[:200])  # inside the dictionary
    with pytest.raises(kv.Error) as e:
        kv.read(cut)
    assert isinstance(e.value, OSError) and "RC_" in str(e.value)

    short = tmp_path / "short.sys"
    short.write_bytes(data[: len(data) - 100])  # inside the case data
    # Plain data end inside a case; byte code ends at a whole block, short of the count.
    expected = {"none": r"case 1\d\d cannot be read.*RC_READ_FAILED",
                "bytecode": r"records 200 cases but the data hold 1\d\d"}[compression]
    with pytest.raises(kv.Error, match=expected):
        kv.read(short)


def test_missing_file_and_not_a_system_file(tmp_path):
    with pytest.raises(kv.Error, match="RC_OPEN_FAILED") as e:
        kv.read(tmp_path / "absent.sys")
    assert isinstance(e.value, OSError)
    text = tmp_path / "table.csv"
    text.write_text("a,b\n1,2\n" * 50)
    for call in (kv.read, kv.read_meta):
        with pytest.raises(kv.Error, match="not a valid system file"):
            call(text)
    with pytest.raises(kv.Error):
        next(kv.read_chunks(text))


def test_write_into_a_missing_directory_fails_cleanly(tmp_path):
    with pytest.raises(OSError):
        kv.write(pd.DataFrame({"A": [1.0]}), tmp_path / "no" / "such" / "dir.sys")
    assert os.listdir(tmp_path) == []


def test_bad_arguments(tmp_path):
    df = pd.DataFrame({"A": [1.0]})
    kv.write(df, tmp_path / "a.sys")
    with pytest.raises(ValueError):
        kv.read(tmp_path / "a.sys", first=-1)
    with pytest.raises(ValueError):
        list(kv.read_chunks(tmp_path / "a.sys", chunksize=0))
    with pytest.raises(ValueError, match="compression"):
        kv.write(df, tmp_path / "b.sys", compression="lz4")
    with pytest.raises(TypeError, match="colour"):
        kv.write(df, tmp_path / "b.sys", colour="red")


def _as_zlib_blocks(byte_code_file: bytes) -> bytes:
    """The same file with its byte code in one zlib block (compression 2)."""
    import struct
    import zlib

    h = byte_code_file.rindex(struct.pack("<ii", 999, 0)) + 8  # behind the terminator
    code = byte_code_file[h:]
    block = zlib.compress(code)
    trailer_ofs = h + 24 + len(block)
    head = bytearray(byte_code_file[:h])
    head[0:4] = b"$FL3"
    head[72:76] = struct.pack("<i", 2)
    data_header = struct.pack("<qqq", h, trailer_ofs, 48)
    trailer = struct.pack("<qqii", -100, 0, 0x3FF000, 1)
    trailer += struct.pack("<qqii", h, h + 24, len(code), len(block))
    return bytes(head) + data_header + block + trailer


def test_zlib_files_are_read_and_damaged_ones_refused(tmp_path):
    path = tmp_path / "z.sys"
    df = pd.DataFrame({"A": [1.0, 2.5, 250.0]})
    kv.write(df, path, compression="bytecode")
    path.write_bytes(_as_zlib_blocks(path.read_bytes()))
    pd.testing.assert_frame_equal(kv.read(path), df)
    # The magic of the variant on a file whose data are no zlib blocks: the
    # blocks' header and trailer fail their checks.
    kv.write(df, path, compression="none")
    data = bytearray(path.read_bytes())
    data[0:4] = b"$FL3"
    data[72:76] = (2).to_bytes(4, "little")
    path.write_bytes(bytes(data))
    with pytest.raises(kv.Error, match="RC_BAD_FILE"):
        kv.read_meta(path)