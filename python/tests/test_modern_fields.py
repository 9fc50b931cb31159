"""What files of today keep: long names, very long strings, display parameters,
roles, attributes, documents, multiple-response sets, encodings and zlib; and
that other readers (the 78 functions, kova cases) read what Python writes."""
from __future__ import annotations

import subprocess

import numpy as np
import pandas as pd
import pytest

import kovaio16 as kv

LONG = "Größe_der_Stadt_" + "ö" * 23  # 64 bytes in UTF-8


def _frame():
    return pd.DataFrame({
        LONG: [1.5, np.nan, -3.0],
        "наблюдение": ["ä" * 150, "x" * 300, "short"],      # 300 bytes
        "名前": ["y" * 32767, "z", "€" * 10922],             # 32767 bytes
        "n.2@x#$": [1.0, 2.0, 3.0],
    })


@pytest.mark.parametrize("compression", ["none", "bytecode", "zlib"])
def test_long_names_and_very_long_strings_round_trip(tmp_path, compression):
    df = _frame()
    path = tmp_path / "long.sys"
    kv.write(df, path, compression=compression)
    back = kv.read(path)
    pd.testing.assert_frame_equal(back, df)
    meta = back.attrs["kovaio16"]
    assert list(meta["variables"]) == list(df.columns)
    assert [meta["variables"][c]["width"] for c in df.columns] == [0, 300, 32767, 0]
    assert meta["compression"] == compression and meta["case_count"] == 3
    # Seeks and chunks over very long strings and zlib blocks.
    pd.testing.assert_frame_equal(kv.read(path, first=1, columns=["名前"]), df.iloc[1:][["名前"]])
    assert [len(c) for c in kv.read_chunks(path, chunksize=2)] == [2, 1]


def test_display_parameters_roles_attributes_documents_and_sets(tmp_path):
    df = pd.DataFrame({"alpha": [1.0, 2.0], "beta": [1.0, 1.0], "Farbe": ["rot", "grün"]})
    mr = "$mc=C 8 Multiple alpha beta\n$md=D1 1 0  alpha beta\n$me=E 1 1 1 3 Two alpha beta\n"
    meta = {
        "variables": {
            "alpha": {"measure": "ordinal", "display_width": 12, "alignment": "center", "role": "target",
                      "attributes": {"Quelle": ["A", "B é"], "x": ["1"]}},
            "Farbe": {"measure": "nominal", "display_width": 3, "alignment": "right", "role": "split"},
        },
        "file_attributes": {"Stand": ["2024", "Woche 3"]},
        "documents": ["erste Zeile", "second line é"],
        "variable_sets": "Both= alpha beta\n",
        "mr_sets": mr,
    }
    path = tmp_path / "m.sys"
    kv.write(df, path, meta=meta, measure={"beta": "scale"})
    got = kv.read_meta(path)
    a, b, f = (got["variables"][n] for n in ("alpha", "beta", "Farbe"))
    assert (a["measure"], a["display_width"], a["alignment"], a["role"]) == ("ordinal", 12, "center", "target")
    assert a["attributes"] == {"Quelle": ["A", "B é"], "x": ["1"]}
    assert (b["measure"], b["role"], b["attributes"]) == ("scale", "input", {})
    assert (f["measure"], f["display_width"], f["alignment"], f["role"]) == ("nominal", 3, "right", "split")
    assert got["file_attributes"] == {"Stand": ["2024", "Woche 3"]}
    assert got["documents"] == ["erste Zeile", "second line é"]
    assert got["variable_sets"] == "Both= alpha beta\n"
    assert got["mr_sets"] == mr  # the 7/7 sets, then the 7/19 one
    # Read and written again, the dictionary stays as it was.
    again = tmp_path / "again.sys"
    kv.write(kv.read(path), again)
    m1, m2 = kv.read_meta(path), kv.read_meta(again)
    m1.pop("created"), m2.pop("created")
    assert m2 == m1


def test_defaults_of_a_frame_without_metadata(tmp_path):
    kv.write(pd.DataFrame({"N": [1.0], "S": ["abc"]}), tmp_path / "d.sys")
    v = kv.read_meta(tmp_path / "d.sys")["variables"]
    assert (v["N"]["measure"], v["N"]["alignment"], v["N"]["role"]) == ("scale", "right", "input")
    assert (v["S"]["measure"], v["S"]["alignment"], v["S"]["display_width"]) == ("nominal", "left", 3)


def test_encodings(tmp_path):
    df = pd.DataFrame({"T": ["café", "€uro", "plain"]})
    utf8, cp = tmp_path / "u.sys", tmp_path / "w.sys"
    kv.write(df, utf8)
    kv.write(df, cp, meta={"encoding": "windows-1252"})
    assert kv.read_meta(utf8)["encoding"] == "UTF-8"
    assert kv.read_meta(cp)["encoding"] == "windows-1252"
    assert kv.read_meta(cp)["variables"]["T"]["width"] == 5  # bytes in windows-1252
    pd.testing.assert_frame_equal(kv.read(cp), df, check_like=True)
    # encoding= overrides the file's: UTF-8 bytes read as windows-1252.
    assert kv.read(utf8, encoding="windows-1252")["T"].tolist() == ["cafÃ©", "â‚¬uro", "plain"]
    # Bytes that are no UTF-8 name the variable and the 0-based case.
    with pytest.raises(UnicodeDecodeError, match=r"variable T, case 0"):
        kv.read(cp, encoding="UTF-8")


@pytest.mark.parametrize("name,kept", [("a" * 64, True), ("é" * 32, True), ("Ab_1.x", True), ("1abc", False),
                                       ("with space", False), ("and", False)])
def test_name_rules(tmp_path, name, kept):
    path = tmp_path / "n.sys"
    if kept:
        kv.write(pd.DataFrame({name: [1.0]}), path)
    else:
        with pytest.warns(UserWarning, match="repaired") as w:
            kv.write(pd.DataFrame({name: [1.0]}), path)
        assert len(w) == 1
    names = list(kv.read_meta(path)["variables"])
    assert (names == [name]) == kept


def test_python_files_read_through_the_78_functions_and_kova_cases(tmp_path, clib, kova_tool):
    df = pd.DataFrame({"respondent_identifier": [1.0, 2.0], "free_text_answer": ["x" * 300, "short"],
                       "k": ["a", "b"]})
    path = tmp_path / "c.sys"
    kv.write(df, path, compression="bytecode")
    meta = kv.read_meta(path)
    shorts = [v["short_name"] for v in meta["variables"].values()]
    assert all(len(s) <= 8 for s in shorts)
    c = clib.read_file(str(path))
    # The classic interface sees short names, and the 300-byte string as two
    # segments of 255 and 45 bytes, each a variable of its own.
    assert len(c["names"]) == 4
    assert c["names"][0] == shorts[0] and c["names"][1] == shorts[1] and c["names"][3] == shorts[2]
    rows = c["rows"]
    assert [r[0] for r in rows] == [1.0, 2.0]
    assert [(r[1] + r[2]).rstrip(b" ") for r in rows] == [b"x" * 300, b"short"]
    assert [len(r[1]) for r in rows] == [255, 255]
    assert [r[3].rstrip(b" ") for r in rows] == [b"a", b"b"]
    # kova cases reads through the second interface: long names, the
    # 300-byte string as one column.
    out = subprocess.run([kova_tool, "cases", str(path)], check=True, capture_output=True).stdout.decode()
    lines = out.splitlines()
    assert lines[0].split(",") == list(meta["variables"])
    assert lines[1].split(",") == ["1", "x" * 300, "a"]
    assert lines[2].split(",") == ["2", "short", "b"]
