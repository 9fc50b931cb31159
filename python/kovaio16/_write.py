"""Writing pandas data frames as system files."""
from __future__ import annotations

import copy
import math
import os
import tempfile
import warnings
from typing import Any, Dict, List, Mapping, Optional, Tuple, Union

import numpy as np
import pandas as pd
from pandas.api import types as pdt

from . import _core
from ._formats import DATE_CODES, DURATION_CODES, parse_format
from ._meta import ALIGNMENTS, COMPRESSIONS, MEASURES, ROLES
from ._read import EPOCH_OFFSET, PathLike

_RESERVED = {"all", "and", "by", "eq", "ge", "gt", "le", "lt", "ne", "not", "or", "to", "with"}
_SIGNS = set("@#$_.")
MAX_NAME_BYTES = 64
MAX_STRING_WIDTH = 32767


def _name_ok(name: str) -> bool:
    if not name or not (name[0].isalpha() or name[0] == "@"):
        return False
    if name.lower() in _RESERVED:
        return False
    return all(c.isalpha() or ("0" <= c <= "9") or c in _SIGNS for c in name)


def _fits(c: str, encoding: str) -> bool:
    try:
        c.encode(encoding)
        return True
    except (UnicodeEncodeError, LookupError):
        return False


def _repair(name: str, encoding: str, taken: set) -> str:
    """A valid name for name not in taken (folded), as the library repairs names: blanks
    at the ends dropped, other characters that cannot be in a name (or in the file's
    encoding) become "_", "V" before a bad first character, at most 64 bytes, then
    "_2", "_3", ... in place of its end until the name is valid and free."""
    text = name.strip(" \t\r\n\v\f")
    chars = [c if (c.isalpha() or "0" <= c <= "9" or c in _SIGNS) and _fits(c, encoding) else "_"
             for c in text]
    if not chars or not (chars[0].isalpha() or chars[0] == "@"):
        chars.insert(0, "V")
    sizes = [len(c.encode(encoding)) for c in chars]
    k = 1
    while True:
        suffix = f"_{k}" if k > 1 else ""
        keep, used = 0, 0
        while keep < len(chars) and used + sizes[keep] + len(suffix) <= MAX_NAME_BYTES:
            used += sizes[keep]
            keep += 1
        candidate = "".join(chars[:keep]) + suffix
        if _name_ok(candidate) and candidate.lower() not in taken:
            return candidate
        k += 1


def _names(columns: List[Any], encoding: str) -> Tuple[List[str], Dict[str, str]]:
    """Variable names for the columns: valid ones kept, others repaired."""
    texts = [c if isinstance(c, str) else str(c) for c in columns]
    seen: Dict[str, str] = {}
    for t in texts:
        other = seen.get(t.lower())
        if other is not None and other != t:
            raise ValueError(f"column names {other!r} and {t!r} differ only in case")
        if other == t:
            raise ValueError(f"column name {t!r} appears twice")
        seen[t.lower()] = t
    # Valid: the rules of names, and every character in the file's encoding.
    valid = [_name_ok(t) and _fits(t, encoding) for t in texts]
    taken = {t.lower() for t, ok in zip(texts, valid) if ok}
    out: List[str] = []
    renames: Dict[str, str] = {}
    for t, ok in zip(texts, valid):
        if ok:
            name = t
            _encode(name, encoding, f"column name {t!r}")
            if len(name.encode(encoding)) > MAX_NAME_BYTES:
                raise ValueError(f"column name {t!r} is longer than {MAX_NAME_BYTES} bytes")
        elif len(t.encode(encoding if _fits(t, encoding) else "utf-8")) > MAX_NAME_BYTES:
            raise ValueError(f"column name {t!r} is longer than {MAX_NAME_BYTES} bytes")
        else:
            name = _repair(t, encoding, taken)
            taken.add(name.lower())
            renames[t] = name
        out.append(name)
    return out, renames


def _encode(text: str, encoding: str, what: str) -> bytes:
    """The UTF-8 bytes _core takes, once the text is known to fit the file's encoding."""
    try:
        text.encode(encoding)
    except UnicodeEncodeError:
        raise ValueError(f"{what}: {text!r} cannot be stored in {encoding}") from None
    except LookupError:
        raise ValueError(f"unknown encoding {encoding!r}") from None
    return text.encode("utf-8")


def _text_bytes(values: Union[np.ndarray, List[Optional[str]]], column: str, encoding: str,
                row0: pd.Index) -> Tuple[np.ndarray, int]:
    """The UTF-8 bytes of the texts (for _core) and the widest value in the file's encoding.

    values may hold missing values (None, NaN, NA); anything else that is no
    text is refused, naming the column.
    """
    # Each distinct value is checked and encoded once; a failure names its first row.
    values = np.asarray(values, dtype=object)
    try:
        codes, uniques = pd.factorize(values, use_na_sentinel=True)
    except TypeError:  # unhashable values: no text among them
        _refuse_non_text(values.tolist(), column)
        raise
    _refuse_non_text([u for u in uniques.tolist() if not isinstance(u, str)], column)
    if (codes < 0).any():
        _refuse_non_text(values[codes < 0].tolist(), column)
    encoded: List[bytes] = []
    widest = 0
    for k, v in enumerate(uniques.tolist()):
        try:
            b = v.encode(encoding)
        except LookupError:
            raise ValueError(f"unknown encoding {encoding!r}") from None
        except UnicodeEncodeError:
            row = row0[int(np.flatnonzero(codes == k)[0])]
            raise ValueError(f"column {column!r}, row {row!r}: the text cannot be stored in "
                             f"{encoding}") from None
        if len(b) > MAX_STRING_WIDTH:
            row = row0[int(np.flatnonzero(codes == k)[0])]
            raise ValueError(f"column {column!r}, row {row!r}: the text is {len(b)} bytes, "
                             f"more than {MAX_STRING_WIDTH}")
        b = b.rstrip(b" ")
        widest = max(widest, len(b))
        encoded.append(b if encoding in ("utf-8", "UTF-8") else v.encode("utf-8").rstrip(b" "))
    # One bytes object per distinct value, spread over the rows by numpy.
    table = np.array(encoded + [b""], dtype=f"S{max([len(b) for b in encoded] + [1])}")
    return table[codes], widest


def _refuse_non_text(values: List[Any], column: str) -> None:
    """A ValueError naming the first of values that is neither a text nor missing."""
    for v in values:
        if not (isinstance(v, str) or v is None or v is pd.NA or (isinstance(v, float) and math.isnan(v))):
            raise ValueError(f"column {column!r} holds a {type(v).__name__} value ({v!r}): "
                             "only texts (or None) can be stored in a text column")


class _Column:
    def __init__(self, name: str):
        self.name = name
        self.numbers: Optional[np.ndarray] = None
        self.texts: Optional[np.ndarray] = None  # UTF-8, dtype S<n>
        self.text_width = 0  # the widest text in the file's encoding
        self.value_labels: Optional[List[List[Any]]] = None
        self.default_format: Optional[str] = None
        self.kind = "number"  # number, date, duration, text


def _number_value(text: str) -> Optional[float]:
    try:
        return float(text)
    except ValueError:
        return None


def _categorical_column(col: _Column, series: pd.Series, var: Optional[Dict[str, Any]],
                        column: str, encoding: str) -> None:
    cat = series.cat
    categories = list(cat.categories)
    codes = cat.codes.to_numpy()
    labels = (var or {}).get("value_labels") or []
    if labels:
        numeric = (var or {}).get("type", "numeric") == "numeric"
        by_label: Dict[str, Any] = {}
        for value, label in labels:
            by_label.setdefault(label, value)
        mapped: List[Any] = []
        for c in categories:
            if isinstance(c, str) and c in by_label:
                mapped.append(by_label[c])
            elif numeric and isinstance(c, str) and _number_value(c) is not None:
                mapped.append(_number_value(c))
            elif not numeric and isinstance(c, str):
                mapped.append(c)
            else:
                break
        else:
            col.value_labels = [list(p) for p in labels]
            if numeric:
                table = np.array(mapped + [np.nan], dtype=np.float64)
                col.numbers = table[codes]
            else:
                texts = [mapped[k] if k >= 0 else None for k in codes]
                col.texts, col.text_width = _text_bytes(texts, column, encoding, series.index)
                col.kind = "text"
            return
    if pdt.is_numeric_dtype(cat.categories.dtype) and not pdt.is_bool_dtype(cat.categories.dtype):
        table = np.append(np.asarray(cat.categories, dtype=np.float64), np.nan)
        col.numbers = table[codes]
        return
    table = np.append(np.arange(1, len(categories) + 1, dtype=np.float64), np.nan)
    col.numbers = table[codes]
    col.value_labels = [[float(i + 1), str(c)] for i, c in enumerate(categories)]
    col.default_format = f"F{max(len(str(len(categories))), 1)}.0"


def _convert(series: pd.Series, column: str, var: Optional[Dict[str, Any]], encoding: str) -> _Column:
    col = _Column(column)
    dtype = series.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        _categorical_column(col, series, var, column, encoding)
    elif pdt.is_bool_dtype(dtype) or pdt.is_integer_dtype(dtype):
        col.numbers = series.astype("float64").to_numpy(dtype=np.float64, na_value=np.nan)
        finite = col.numbers[~np.isnan(col.numbers)]
        digits = len(str(int(np.abs(finite).max()))) + bool((finite < 0).any()) if finite.size else 1
        col.default_format = f"F{min(max(digits, 1), 40)}.0"
    elif pdt.is_float_dtype(dtype):
        if isinstance(dtype, np.dtype):
            col.numbers = series.to_numpy(dtype=np.float64, copy=False)
        else:  # nullable floats: NA becomes NaN
            col.numbers = series.to_numpy(dtype=np.float64, na_value=np.nan)
    elif pdt.is_datetime64_any_dtype(dtype):
        s = series
        if getattr(dtype, "tz", None) is not None:
            s = s.dt.tz_convert(None)
        ns = s.to_numpy(dtype="datetime64[ns]").view(np.int64)
        col.numbers = np.where(pd.isna(s).to_numpy(), np.nan, ns / 1e9 + EPOCH_OFFSET)
        col.kind, col.default_format = "date", "DATETIME20"
    elif pdt.is_timedelta64_dtype(dtype):
        ns = series.to_numpy(dtype="timedelta64[ns]").view(np.int64)
        col.numbers = np.where(pd.isna(series).to_numpy(), np.nan, ns / 1e9)
        col.kind, col.default_format = "duration", "TIME10"
    elif pdt.is_string_dtype(dtype) or dtype == object:
        col.texts, col.text_width = _text_bytes(series.to_numpy(dtype=object), column, encoding, series.index)
        col.kind = "text"
    else:
        raise ValueError(f"column {column!r} has dtype {dtype}, which cannot be stored")
    return col


def _merge_meta(df: pd.DataFrame, meta: Optional[Mapping[str, Any]]) -> Dict[str, Any]:
    base = copy.deepcopy(df.attrs.get("kovaio16") or {})
    if meta:
        meta = copy.deepcopy(dict(meta))
        variables = base.get("variables") or {}
        for name, v in (meta.pop("variables", None) or {}).items():
            variables[name] = {**variables.get(name, {}), **v}
        base.update(meta)
        base["variables"] = variables
    base.setdefault("variables", {})
    return base


def _value_labels(given: Any) -> List[List[Any]]:
    if isinstance(given, Mapping):
        return [[k, v] for k, v in given.items()]
    return [list(p) for p in given]


def _format_tuple(text: str, what: str, col: _Column, width: int) -> Tuple[int, int, int]:
    code, w, d = parse_format(text, what)
    if col.kind == "text":
        if code == 2:
            return 2, min(2 * width, 255) if width <= 127 else 2 * width, 0
        return 1, width, 0
    if code in (1, 2):
        raise ValueError(f"{what}: {text!r} is a string format for a numeric column")
    return code, w, d


def write(df: pd.DataFrame, path: PathLike, compression: str = "bytecode",
          meta: Optional[Mapping[str, Any]] = None, zlib_level: int = 1, zlib_threads: int = 1,
          threads: Optional[int] = None, **overrides: Any) -> None:
    """Writes a DataFrame as a system file.

    Metadata comes from ``df.attrs["kovaio16"]`` (as ``read`` leaves it),
    then from ``meta`` (the same shape) and the overrides, which take
    precedence: ``variable_labels={col: text}``, ``value_labels={col:
    [[value, label], ...] or {value: label}}``, ``missing={col: {"values":
    [...], "range": [low, high] or None}}``, ``formats={col: "F8.2"}``,
    ``measure={col: "scale"}``, ``label=`` (the file label), ``weight=``.
    ``compression`` is "none", "bytecode" or "zlib". With "zlib",
    ``zlib_level`` (0..9, 0 stores the blocks uncompressed; default 1) sets
    the compression level and ``zlib_threads`` (1..256, default 1) the
    number of threads that compress blocks while the frame is encoded; the
    file is the same whatever the thread count. Both are checked but have no
    effect with the other compressions. With "none" and "bytecode",
    ``threads`` (0..64; None or 0: min(4, CPUs - 1), at least 1) is the
    number of threads that build the cases (and their byte code) while
    another writes them; 1 does everything on one thread. The file is the
    same whatever the thread count.

    Floats, integers and booleans become numbers; texts strings as wide as
    their widest value; Categoricals their values (by the metadata's value
    labels), numbers, or codes 1..n labelled with the categories;
    datetime64 DATETIME and timedelta64 TIME values. Invalid column names
    are repaired (one UserWarning lists the renames). Refused input is a
    ValueError naming the column; nothing is written then. The file is made
    under a temporary name beside path and renamed when complete.
    """
    if threads is None:
        threads = 0
    for what, value, high in (("zlib_level", zlib_level, 9), ("zlib_threads", zlib_threads, 256),
                              ("threads", threads, 64)):
        low = 1 if what == "zlib_threads" else 0
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or not low <= value <= high:
            raise ValueError(f"{what} must be an integer {low}..{high}")
    raw, arrays = _prepare(df, compression, meta, overrides, stacklevel=3)
    target = os.path.abspath(os.fspath(path))
    directory, base = os.path.split(target)
    fd, tmp = tempfile.mkstemp(prefix=f".{base}.", suffix=".tmp", dir=directory)
    os.close(fd)
    writer = None
    try:
        writer = _core.Writer(os.fsencode(tmp), raw, COMPRESSIONS.index(compression),
                              int(zlib_level), int(zlib_threads), int(threads))
        writer.write(arrays)
        writer.close()
        writer = None
        mode = os.stat(target).st_mode & 0o7777 if os.path.exists(target) else None
        os.chmod(tmp, mode if mode is not None else 0o666 & ~_umask())
        os.replace(tmp, target)
    except BaseException:
        if writer is not None:
            writer.discard()
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def _prepare(df: pd.DataFrame, compression: str, meta: Optional[Mapping[str, Any]],
             overrides: Dict[str, Any], stacklevel: int = 2) -> Tuple[Dict[str, Any], List[np.ndarray]]:
    """The raw dictionary and the column arrays that _core.Writer takes for df, as write
    makes them (kovaio16.dask encodes partitions from them)."""
    if not isinstance(df, pd.DataFrame):
        raise TypeError("write takes a pandas DataFrame")
    known = {"variable_labels", "value_labels", "missing", "formats", "measure", "label", "weight"}
    unknown = set(overrides) - known
    if unknown:
        raise TypeError(f"unknown arguments: {', '.join(sorted(unknown))}")
    if compression not in COMPRESSIONS:
        raise ValueError(f"compression must be one of {', '.join(COMPRESSIONS)}")
    if df.shape[1] == 0:
        raise ValueError("a file needs at least one column")
    m = _merge_meta(df, meta)
    encoding = _core.writer_encoding(m.get("encoding"))
    columns = list(df.columns)
    names, renames = _names(columns, encoding)
    if renames:
        warnings.warn("column names repaired: " + ", ".join(
            f"{old!r} -> {new!r}" for old, new in renames.items()), UserWarning, stacklevel=stacklevel)
    variables_meta = m["variables"]
    for key in ("variable_labels", "value_labels", "missing", "formats", "measure"):
        for c in overrides.get(key) or {}:
            if c not in columns and c not in names:
                raise KeyError(f"{key}: no column named {c!r}")

    def pick(key: str, column: Any, name: str) -> Tuple[bool, Any]:
        table = overrides.get(key) or {}
        for k in (column, name):
            if k in table:
                return True, table[k]
        return False, None

    raw_vars: List[Dict[str, Any]] = []
    arrays: List[np.ndarray] = []
    for i, (column, name) in enumerate(zip(columns, names)):
        var = variables_meta.get(column if isinstance(column, str) else str(column))
        if var is None:
            var = variables_meta.get(name)
        given, vl = pick("value_labels", column, name)
        var_for_cat = dict(var or {})
        if given:
            var_for_cat["value_labels"] = _value_labels(vl)
        col = _convert(df.iloc[:, i], name, var_for_cat, encoding)
        v: Dict[str, Any] = {"name": _encode(name, encoding, "column name")}
        if col.kind == "text":
            width = max(col.text_width, 1)
            if var and var.get("type") == "string":
                width = max(width, int(var.get("width") or 1))
            if width > MAX_STRING_WIDTH:
                raise ValueError(f"column {name!r}: strings wider than {MAX_STRING_WIDTH} bytes")
            v["width"] = width
            arrays.append(col.texts)
        else:
            width = 0
            v["width"] = 0
            arrays.append(np.asarray(col.numbers, dtype=np.float64))
        numeric = width == 0

        label = var.get("label") if var else None
        given, text = pick("variable_labels", column, name)
        if given:
            label = text
        v["label"] = None if not label else _encode(label, encoding, f"{name}: label")

        fmt_text = var.get("format") if var else None
        wfmt_text = var.get("write_format") if var else None
        given, text = pick("formats", column, name)
        if given:
            fmt_text = wfmt_text = text
        if fmt_text and col.kind in ("date", "duration"):
            code = parse_format(fmt_text, name)[0]
            wanted = DATE_CODES if col.kind == "date" else DURATION_CODES
            if code not in wanted:
                fmt_text = wfmt_text = None
        if fmt_text is None or (numeric and parse_format(fmt_text, name)[0] in (1, 2)) or \
                (not numeric and parse_format(fmt_text, name)[0] not in (1, 2)):
            fmt_text = col.default_format or ("F8.2" if numeric else f"A{width}")
            wfmt_text = None
        v["print"] = _format_tuple(fmt_text, f"{name}: format", col, width)
        v["write"] = _format_tuple(wfmt_text or fmt_text, f"{name}: write format", col, width)

        missing = var.get("missing") if var else None
        given, mv = pick("missing", column, name)
        if given:
            missing = mv
        if missing:
            values = list(missing.get("values") or [])
            rng = missing.get("range")
            if numeric:
                v["missing_numbers"] = [float(x) for x in values]
                v["missing_range"] = None if rng is None else (float(rng[0]), float(rng[1]))
            else:
                if rng is not None:
                    raise ValueError(f"column {name!r}: a string variable has no missing range")
                v["missing_texts"] = [_encode(str(x), encoding, f"{name}: missing value") for x in values]

        labels = col.value_labels if col.value_labels is not None else (
            var.get("value_labels") if var else None)
        given, vl = pick("value_labels", column, name)
        if given and col.value_labels is None:
            labels = _value_labels(vl)
        if labels:
            pairs = []
            for value, lab in labels:
                if numeric:
                    try:
                        value = float(value)
                    except (TypeError, ValueError):
                        raise ValueError(f"column {name!r}: value label for {value!r}, "
                                         "which is no number") from None
                else:
                    value = _encode(str(value), encoding, f"{name}: value label")
                pairs.append((value, _encode(str(lab), encoding, f"{name}: value label")))
            v["value_labels"] = pairs

        measure = var.get("measure") if var else None
        given, text = pick("measure", column, name)
        if given:
            measure = text
        if measure is not None:
            if measure not in MEASURES:
                raise ValueError(f"column {name!r}: measure must be one of {', '.join(MEASURES)}")
            v["measure"] = MEASURES.index(measure)
        if var:
            if var.get("role") not in (None, "input"):
                if var["role"] not in ROLES:
                    raise ValueError(f"column {name!r}: role must be one of {', '.join(ROLES)}")
                v["role"] = ROLES.index(var["role"])
            # Display parameters the metadata gives are kept; without them
            # the writer's defaults for the type apply.
            align = var.get("alignment")
            if align is not None:
                if align not in ALIGNMENTS:
                    raise ValueError(f"column {name!r}: alignment must be one of "
                                     f"{', '.join(ALIGNMENTS)}")
                v["alignment"] = ALIGNMENTS.index(align)
            dw = var.get("display_width")
            if dw is not None:
                if not isinstance(dw, (int, np.integer)) or not 1 <= dw <= 32767:
                    raise ValueError(f"column {name!r}: display_width must be an integer 1..32767")
                v["display_width"] = int(dw)
            if var.get("attributes"):
                v["attributes"] = [(_encode(k, encoding, f"{name}: attribute"),
                                    [_encode(x, encoding, f"{name}: attribute") for x in vals])
                                   for k, vals in var["attributes"].items()]
        raw_vars.append(v)

    raw: Dict[str, Any] = {"variables": raw_vars, "encoding": encoding}
    label = overrides["label"] if "label" in overrides else m.get("file_label")
    raw["file_label"] = None if not label else _encode(label, encoding, "file label")
    lookup = {c: k for k, c in enumerate(columns)}
    lookup.update({n: k for k, n in enumerate(names)})
    weight = overrides.get("weight")
    if weight is None and m.get("weight") in lookup:
        # The metadata's weight counts when the frame still has that column.
        weight = m["weight"]
    if weight is not None:
        if weight not in lookup:
            raise KeyError(f"weight: no column named {weight!r}")
        if raw_vars[lookup[weight]]["width"] != 0:
            raise ValueError(f"weight: column {weight!r} is not numeric")
        raw["weight"] = lookup[weight]
    for key in ("variable_sets", "mr_sets"):
        if m.get(key):
            raw[key] = _encode(m[key], encoding, key)
    if m.get("documents"):
        raw["documents"] = [_encode(d, encoding, "document") for d in m["documents"]]
    if m.get("file_attributes"):
        raw["file_attributes"] = [(_encode(k, encoding, "file attribute"),
                                   [_encode(x, encoding, "file attribute") for x in vals])
                                  for k, vals in m["file_attributes"].items()]

    return raw, arrays


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask
