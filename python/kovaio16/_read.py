"""Reading system files into pandas data frames."""
from __future__ import annotations

import copy
import os
import warnings
from typing import Any, Dict, Iterator, List, Optional, Sequence, Union

import numpy as np
import pandas as pd

from . import _core
from ._formats import DATE_CODES, DURATION_CODES, parse_format
from ._meta import meta_from_raw

PathLike = Union[str, "os.PathLike[str]"]

# Seconds from 14 Oct 1582 00:00:00 (where date values count from) to
# 1 Jan 1970 (where datetime64 counts from).
EPOCH_OFFSET = 12219379200.0
_BATCH = 65536
# datetime64[ns] and timedelta64[ns] hold +-(2**63 - 1) ns (1677-09-21 to
# 2262-04-11); values are kept in whole microseconds, and the largest even
# count of them below that (a float64 holds it exactly) is the limit.
_US_LIMIT = 9223372036854774.0


class _Source:
    """An open file, its metadata and the columns selected from it."""

    def __init__(self, path: PathLike, columns: Optional[Sequence[str]], encoding: Optional[str]):
        self.path = os.fspath(path)
        self.reader = _core.Reader(os.fsencode(self.path), encoding)
        try:
            raw = self.reader.dictionary()
            self.encoding = raw["text_encoding"]
            self.meta = meta_from_raw(raw)
            names = list(self.meta["variables"])
            if columns is None:
                self.columns = names
            else:
                if isinstance(columns, str):
                    columns = [columns]
                self.columns = list(columns)
                for c in self.columns:
                    if c not in self.meta["variables"]:
                        raise KeyError(f"no variable named {c!r} in {self.path}")
            position = {n: i for i, n in enumerate(names)}
            self.indices = [position[c] for c in self.columns]
            known = raw["case_count"] if raw["case_count"] >= 0 else raw["estimated_cases"]
            self.known = known if known >= 0 else None
        except BaseException:
            self.reader.close()
            raise

    def close(self) -> None:
        self.reader.close()

    def seek(self, first: int) -> None:
        """Moves to case first (also past the recorded count: data may follow it)."""
        if first < 0:
            raise ValueError("first must be 0 or more")
        if first:
            self.reader.seek(first)

    def read(self, limit: Optional[int]) -> List[np.ndarray]:
        """Up to limit cases (all when None) of the selected columns."""
        parts: List[List[np.ndarray]] = []
        remaining = limit
        probed = False
        while remaining is None or remaining > 0:
            pos = self.reader.position()
            if self.known is not None and self.known > pos:
                want = self.known - pos
            elif self.meta["case_count"] is not None and not probed:
                # Past the recorded count: one case tells whether more data follow.
                want, probed = 1, True
            else:
                want = _BATCH
            if remaining is not None:
                want = min(want, remaining)
            got, arrays = self.reader.read(want, self.indices, True)
            if got:
                parts.append(arrays)
            if remaining is not None:
                remaining -= got
            if got < want:
                recorded = self.meta["case_count"]
                end = self.reader.position()
                if recorded is not None and end < recorded:
                    raise _core.Error(f"{self.path}: the header records {recorded} cases but the "
                                      f"data hold {end}: the file is cut short")
                break
        if not parts:
            _, arrays = self.reader.read(0, self.indices)
            return arrays
        if len(parts) == 1:
            return parts[0]
        return [np.concatenate(cols) for cols in zip(*parts)]


def _decode_strings(values: np.ndarray, encoding: str, name: str, first: int) -> np.ndarray:
    # Each distinct value is decoded once: columns of repeated texts are common.
    uniq, inverse = np.unique(values, return_inverse=True)
    decoded = np.empty(len(uniq), dtype=object)
    for k, b in enumerate(uniq.tolist()):
        try:
            decoded[k] = b.rstrip(b" ").decode(encoding)
        except UnicodeDecodeError as e:
            row = int(np.flatnonzero(inverse == k)[0])
            raise UnicodeDecodeError(
                e.encoding, e.object, e.start, e.end,
                f"variable {name}, case {first + row}: {e.reason}") from None
        except LookupError:
            raise ValueError(f"unknown encoding {encoding!r}") from None
    return decoded[inverse] if len(values) else np.empty(0, dtype=object)


def _user_missing_mask(values: np.ndarray, missing: Optional[Dict[str, Any]]) -> Optional[np.ndarray]:
    if not missing:
        return None
    mask = np.zeros(len(values), dtype=bool)
    if missing["values"]:
        mask |= pd.Series(values).isin(missing["values"]).to_numpy()
    if missing["range"] is not None:
        low, high = missing["range"]
        with np.errstate(invalid="ignore"):
            mask |= (values >= low) & (values <= high)
    return mask


def _seconds_to(values: np.ndarray, offset: float, kind: str) -> Optional[np.ndarray]:
    valid = ~np.isnan(values)
    us = np.round((values[valid] - offset) * 1e6)
    if us.size and (np.abs(us).max() > _US_LIMIT):
        return None
    ns = np.full(len(values), np.iinfo(np.int64).min, dtype=np.int64)
    ns[valid] = us.astype(np.int64) * 1000
    return ns.view(f"{kind}8[ns]")


def _number_text(values: np.ndarray) -> List[str]:
    return _core.number_texts(np.ascontiguousarray(values, dtype=np.float64))


def _categorical(values: np.ndarray, labels: List[List[Any]], numeric: bool) -> pd.Categorical:
    categories: List[str] = []
    index: Dict[str, int] = {}

    def category(text: str) -> int:
        if text not in index:
            index[text] = len(categories)
            categories.append(text)
        return index[text]

    by_value: Dict[Any, int] = {}
    for value, label in labels:
        code = category(label)
        by_value.setdefault(value, code)
    if numeric:
        present = ~np.isnan(values)
        uniq, inverse = np.unique(values[present], return_inverse=True)
        unlabelled = [u for u in uniq.tolist() if u not in by_value]
        for u, text in zip(unlabelled, _number_text(np.array(unlabelled, dtype=np.float64))):
            by_value[u] = category(text)
        lookup = np.array([by_value[u] for u in uniq.tolist()], dtype=np.int64)
        codes = np.full(len(values), -1, dtype=np.int64)
        codes[present] = lookup[inverse] if uniq.size else codes[present]
    else:
        series = pd.Series(values, dtype=object)
        present = series.notna().to_numpy()
        uniq = sorted(set(series[present].tolist()))
        for u in uniq:
            if u not in by_value:
                by_value[u] = category(u)
        codes = np.full(len(values), -1, dtype=np.int64)
        if present.any():
            codes[present] = series[present].map(by_value).to_numpy(dtype=np.int64)
    return pd.Categorical.from_codes(codes, categories=categories)


def _frame(src: _Source, arrays: List[np.ndarray], first: int, user_missing: bool,
           convert_dates: bool, labels: bool) -> pd.DataFrame:
    data: Dict[str, Any] = {}
    for name, values in zip(src.columns, arrays):
        var = src.meta["variables"][name]
        if var["type"] == "string":
            # _core hands out str values (object arrays); bytes are decoded here.
            col = values if values.dtype == object else _decode_strings(values, src.encoding, name, first)
            if not user_missing and var["missing"]:
                col[pd.Series(col).isin(var["missing"]["values"]).to_numpy()] = None
        else:
            col = values
            if not user_missing:
                mask = _user_missing_mask(values, var["missing"])
                if mask is not None and mask.any():
                    col = values.copy()
                    col[mask] = np.nan
        if labels and var["value_labels"]:
            data[name] = _categorical(col, var["value_labels"], var["type"] == "numeric")
            continue
        if convert_dates and var["type"] == "numeric":
            code = parse_format(var["format"], name)[0]
            if code in DATE_CODES or code in DURATION_CODES:
                dates = (_seconds_to(col, EPOCH_OFFSET, "M") if code in DATE_CODES
                         else _seconds_to(col, 0.0, "m"))
                if dates is None:
                    warnings.warn(f"{name}: dates outside what datetime64[ns] holds; "
                                  "the column stays numeric", UserWarning, stacklevel=3)
                else:
                    col = dates
        data[name] = col
    index = pd.RangeIndex(first, first + (len(arrays[0]) if arrays else 0))
    block = _one_block(data, arrays, src.columns)
    if block is not None:
        # The columns are the rows of one array from the reader: the frame
        # takes it as its block, without the copy that joining columns costs.
        df = pd.DataFrame(block.T, index=index, columns=src.columns, dtype=block.dtype, copy=False)
    else:
        df = pd.DataFrame(data, index=index, columns=src.columns)
    df.attrs["kovaio16"] = copy.deepcopy(src.meta)  # each frame its own
    return df


def _one_block(data: Dict[str, Any], arrays: List[np.ndarray], columns: List[str]) -> Optional[np.ndarray]:
    """The 2-D array whose rows, in order, are all the columns as the reader gave them, or None."""
    if not arrays or len(set(columns)) != len(columns):
        return None
    base = arrays[0].base
    if not isinstance(base, np.ndarray) or base.ndim != 2 or base.shape[0] != len(arrays):
        return None
    start = base.__array_interface__["data"][0]
    for k, (name, a) in enumerate(zip(columns, arrays)):
        if data[name] is not a or a.base is not base or a.dtype != base.dtype or \
                a.__array_interface__["data"][0] != start + k * base.strides[0]:
            return None
    return base[:, :len(arrays[0])]


def _check_range(first: int, limit: Optional[int]) -> None:
    if not isinstance(first, (int, np.integer)) or first < 0:
        raise ValueError("first must be an integer 0 or more")
    if limit is not None and (not isinstance(limit, (int, np.integer)) or limit < 0):
        raise ValueError("limit must be None or an integer 0 or more")


def read(path: PathLike, columns: Optional[Sequence[str]] = None, first: int = 0,
         limit: Optional[int] = None, user_missing: bool = False, convert_dates: bool = True,
         labels: bool = False, encoding: Optional[str] = None) -> pd.DataFrame:
    """Reads a system file into a DataFrame.

    One column per variable, named by its (long) name, in dictionary order;
    ``columns`` selects and orders by name (an unknown name is a KeyError).
    Numbers are float64 with system-missing as NaN; user-missing values are
    NaN (None for strings) unless ``user_missing``. Strings lose their
    trailing blanks and are decoded from the file's encoding (``encoding``
    overrides it). With ``convert_dates`` date formats become datetime64[ns]
    and TIME/DTIME timedelta64[ns]. With ``labels`` variables with value
    labels become Categoricals (labels first, then the texts of unlabelled
    values in ascending order). ``first`` and ``limit`` read a range of cases
    through a seek; the index is a RangeIndex from ``first``. The metadata
    (see ``read_meta``) is in ``df.attrs["kovaio16"]``.

    Raises kovaio16.Error (an OSError) when the file cannot be read.
    """
    _check_range(first, limit)
    src = _Source(path, columns, encoding)
    try:
        src.seek(first)
        arrays = src.read(limit)
        return _frame(src, arrays, first, user_missing, convert_dates, labels)
    finally:
        src.close()


def read_chunks(path: PathLike, chunksize: int = 100_000, columns: Optional[Sequence[str]] = None,
                first: int = 0, limit: Optional[int] = None, user_missing: bool = False,
                convert_dates: bool = True, labels: bool = False,
                encoding: Optional[str] = None) -> Iterator[pd.DataFrame]:
    """Reads a system file as DataFrames of at most ``chunksize`` cases each.

    Options as for ``read``; each chunk's index continues the case numbers.
    The file stays open until the iterator is exhausted or closed.
    """
    _check_range(first, limit)
    if not isinstance(chunksize, (int, np.integer)) or chunksize < 1:
        raise ValueError("chunksize must be an integer 1 or more")
    src = _Source(path, columns, encoding)
    try:
        src.seek(first)
        position = first
        remaining = limit
        while remaining is None or remaining > 0:
            want = chunksize if remaining is None else min(chunksize, remaining)
            arrays = src.read(want)
            got = len(arrays[0]) if arrays else 0
            if got == 0:
                return
            yield _frame(src, arrays, position, user_missing, convert_dates, labels)
            position += got
            if remaining is not None:
                remaining -= got
            if got < want:
                return
    finally:
        src.close()


def read_meta(path: PathLike, encoding: Optional[str] = None) -> Dict[str, Any]:
    """The dictionary of a system file as a plain dict (no cases are read).

    Keys: file_label, created, encoding, compression, case_count, weight,
    file_attributes, documents, variable_sets, mr_sets and variables (name ->
    short_name, type, width, label, format, write_format, missing,
    value_labels, measure, display_width, alignment, role, attributes); see
    the README. The same dict is ``df.attrs["kovaio16"]`` of ``read``.
    """
    src = _Source(path, None, encoding)
    src.close()
    return src.meta
