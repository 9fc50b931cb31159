"""Fixtures: the kova tool, the shared library through ctypes, the data sets."""
from __future__ import annotations

import ctypes
import os
import re
import shutil
import subprocess
from pathlib import Path
from typing import Dict, List, Optional

import pandas as pd
import pytest

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
DATASETS = ["penguins.csv", "seattle-weather.csv", "airports.csv", "birdstrikes.csv"]


def _find(env: str, *candidates: Path) -> Optional[str]:
    value = os.environ.get(env)
    if value:
        return value
    for c in candidates:
        if c.exists():
            return str(c)
    return None


@pytest.fixture(scope="session")
def kova_tool() -> str:
    tool = _find("KOVA_TOOL", ROOT / "build" / "tools" / "kova")
    if tool is None:
        pytest.skip("the kova tool is not built (KOVA_BUILD_TOOLS=OFF)")
    return tool


class VarHandle(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_ubyte * 8)]


class CLib:
    """The 78 functions of the shared library, the few the tests need."""

    def __init__(self, path: str):
        self.lib = ctypes.CDLL(path)
        for name in ("KOVAOPENREAD", "KOVAOPENWRITE"):
            getattr(self.lib, name).argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int16)]
        self.lib.KOVASYSMISVAL.restype = ctypes.c_double
        self.lib.KOVAGETVALUENUMERIC.argtypes = [ctypes.c_int16, VarHandle, ctypes.POINTER(ctypes.c_double)]
        self.lib.KOVAGETVALUECHAR.argtypes = [ctypes.c_int16, VarHandle, ctypes.c_char_p, ctypes.c_int16]
        self.lib.KOVASETVALUECHAR.argtypes = [ctypes.c_int16, VarHandle, ctypes.c_char_p]

    def call(self, name: str, *args) -> int:
        fn = getattr(self.lib, name)
        fn.restype = ctypes.c_int16
        return fn(*args)

    def check(self, name: str, *args) -> None:
        rc = self.call(name, *args)
        assert rc == 0, f"{name} gave status {rc}"

    def read_file(self, path: str) -> Dict[str, object]:
        """Names, labels, value labels, missing values and every value."""
        h = ctypes.c_int16()
        self.check("KOVAOPENREAD", path.encode(), ctypes.byref(h))
        try:
            count = ctypes.c_int16()
            names = ctypes.POINTER(ctypes.c_char_p)()
            types = ctypes.POINTER(ctypes.c_int16)()
            self.check("KOVAGETVARNAMES", h, ctypes.byref(count), ctypes.byref(names), ctypes.byref(types))
            variables = [(names[i], types[i]) for i in range(count.value)]
            self.check("KOVAFREEVARNAMES", names, types, count)
            out: Dict[str, object] = {"names": [n.decode("cp1252") for n, _ in variables]}
            labels = {}
            for n, _ in variables:
                buf = ctypes.create_string_buffer(257)
                ln = ctypes.c_int16()
                if self.call("KOVAGETVARLABELLONG", h, n, buf, ctypes.c_int16(257), ctypes.byref(ln)) == 0:
                    labels[n.decode()] = buf.value.decode("cp1252")
            out["labels"] = labels
            vlabels = {}
            for n, t in variables:
                if t != 0:
                    continue
                vals = ctypes.POINTER(ctypes.c_double)()
                labs = ctypes.POINTER(ctypes.c_char_p)()
                k = ctypes.c_int16()
                if self.call("KOVAGETVARNVALUELABELS", h, n, ctypes.byref(vals), ctypes.byref(labs), ctypes.byref(k)) == 0:
                    vlabels[n.decode()] = [(vals[i], labs[i].decode("cp1252")) for i in range(k.value)]
                    self.check("KOVAFREEVARNVALUELABELS", vals, labs, k)
            out["value_labels"] = vlabels
            missing = {}
            for n, t in variables:
                if t != 0:
                    continue
                code = ctypes.c_int16()
                v = [ctypes.c_double() for _ in range(3)]
                self.check("KOVAGETVARNMISSINGVALUES", h, n, ctypes.byref(code), *[ctypes.byref(x) for x in v])
                if code.value:
                    missing[n.decode()] = (code.value, [x.value for x in v])
            out["missing"] = missing
            rows: List[list] = []
            handles = []
            for n, t in variables:
                vh = VarHandle()
                self.check("KOVAGETVARHANDLE", h, n, ctypes.byref(vh))
                handles.append((vh, t))
            sysmis = self.lib.KOVASYSMISVAL()
            while True:
                rc = self.call("KOVAREADCASERECORD", h)
                if rc == -5:
                    break
                assert rc == 0, f"KOVAREADCASERECORD gave {rc}"
                row = []
                for vh, t in handles:
                    if t == 0:
                        d = ctypes.c_double()
                        self.check("KOVAGETVALUENUMERIC", h, vh, ctypes.byref(d))
                        row.append(None if d.value == sysmis else d.value)
                    else:
                        buf = ctypes.create_string_buffer(t + 1)
                        self.check("KOVAGETVALUECHAR", h, vh, buf, ctypes.c_int16(t + 1))
                        row.append(buf.raw[:t])
                rows.append(row)
            out["rows"] = rows
            return out
        finally:
            self.call("KOVACLOSEREAD", h)

    def write_strings(self, path: str, name: bytes, width: int, values: List[bytes]) -> None:
        """A file of one string variable holding the given bytes, as the library writes it."""
        h = ctypes.c_int16()
        self.check("KOVAOPENWRITE", path.encode(), ctypes.byref(h))
        self.check("KOVASETVARNAME", h, name, ctypes.c_int16(width))
        self.check("KOVACOMMITHEADER", h)
        vh = VarHandle()
        self.check("KOVAGETVARHANDLE", h, name, ctypes.byref(vh))
        for v in values:
            self.check("KOVASETVALUECHAR", h, vh, v)
            self.check("KOVACOMMITCASERECORD", h)
        self.check("KOVACLOSEWRITE", h)


@pytest.fixture(scope="session")
def clib() -> CLib:
    path = _find("KOVA_SHARED_LIBRARY", ROOT / "build" / "libkovaio16.so")
    if path is None:
        pytest.skip("the shared library is not built")
    return CLib(path)


def classic_names(columns) -> List[str]:
    """Names the classic interface stores exactly: upper case, at most 8 bytes, unique."""
    out: List[str] = []
    for c in columns:
        base = re.sub(r"[^A-Z0-9]", "_", c.upper())[:8]
        if not base[0].isalpha():
            base = ("V" + base)[:8]
        name, k = base, 1
        while name in out:
            k += 1
            name = base[: 8 - len(str(k))] + str(k)
        out.append(name)
    return out


def load_dataset(name: str) -> pd.DataFrame:
    df = pd.read_csv(DATA / name, keep_default_na=False, na_values=[""])
    df.columns = classic_names(df.columns)
    return df
