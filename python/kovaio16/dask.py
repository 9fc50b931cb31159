"""System files as Dask data frames: a source (``read``) and a sink (``write``).

    import kovaio16.dask as kd
    ddf = kd.read("survey-*.sys", cases_per_partition=1_000_000)
    kd.write(ddf, "out.sys")              # one file
    kd.write(ddf, "out/part-*.sys")       # a file per partition

Only this module needs dask; ``import kovaio16`` does not import it. Every
task calls the public functions ``kovaio16.read`` and ``kovaio16.write``, so
partitions have the dtypes and metadata of ``kovaio16.read``.
"""
from __future__ import annotations

import copy
import glob
import os
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import dask
import dask.dataframe as dd
import pandas as pd

from . import _core
from ._read import read as _kv_read, read_meta as _kv_read_meta
from ._write import write as _kv_write

PathLike = Union[str, "os.PathLike[str]"]

__all__ = ["read", "write"]


def _paths(paths: Union[PathLike, Sequence[PathLike]]) -> List[str]:
    """The files named: one path, a glob pattern or a list of either, sorted."""
    items = [paths] if isinstance(paths, (str, bytes, os.PathLike)) else list(paths)
    out: List[str] = []
    for p in items:
        p = os.fspath(p)
        if isinstance(p, bytes):
            p = os.fsdecode(p)
        if glob.has_magic(p):
            found = glob.glob(p)
            if not found:
                raise FileNotFoundError(f"no file matches {p!r}")
            out.extend(found)
        else:
            out.append(p)
    if not out:
        raise ValueError("no files given")
    return sorted(set(out))


def _case_count(path: str, encoding: Optional[str]) -> int:
    """The number of cases: the header's count, or counted by reading one column."""
    meta = _kv_read_meta(path, encoding=encoding)
    if meta["case_count"] is not None:
        return int(meta["case_count"])
    first = next(iter(meta["variables"]))
    return len(_kv_read(path, columns=[first], convert_dates=False, encoding=encoding))


def _read_part(part: Tuple[str, int, int], columns: Optional[List[str]],
               options: Dict[str, Any]) -> pd.DataFrame:
    path, first, limit = part
    df = _kv_read(path, columns=columns, first=first, limit=limit, **options)
    if len(df) != limit:
        # The partition boundaries were fixed from the case count.
        raise _core.Error(f"{path}: {len(df)} cases from case {first}, {limit} expected "
                          "(the file changed after its case count was taken)")
    return df


def read(paths: Union[PathLike, Sequence[PathLike]], cases_per_partition: int = 1_000_000,
         columns: Optional[Sequence[str]] = None, **read_options: Any) -> dd.DataFrame:
    """A Dask DataFrame of the cases of one or more system files.

    ``paths`` is a path, a glob pattern or a list of them; the files are
    read in sorted path order and must have the same columns and dtypes
    (after ``columns``). Each file is cut into partitions of
    ``cases_per_partition`` cases (the last one shorter) from its case count,
    taken before any task runs; a file whose header records no count is
    counted once here by reading its first variable. An empty file gives no
    partition (only when every file is empty is there one empty partition).
    Each task is ``kovaio16.read(path, first=..., limit=..., columns=...,
    **read_options)``.

    The index is the case number within its file. With one file the
    divisions are those case numbers; with more files they are unknown
    (each file's index starts again at 0), while npartitions is known.
    """
    if not isinstance(cases_per_partition, int) or cases_per_partition < 1:
        raise ValueError("cases_per_partition must be an integer 1 or more")
    for bad in ("first", "limit", "chunksize"):
        if bad in read_options:
            raise TypeError(f"{bad} is not an option of kovaio16.dask.read")
    files = _paths(paths)
    cols = None if columns is None else ([columns] if isinstance(columns, str) else list(columns))
    encoding = read_options.get("encoding")

    empty = _kv_read(files[0], columns=cols, limit=0, **read_options)
    parts: List[Tuple[str, int, int]] = []
    for path in files:
        if path != files[0]:
            other = _kv_read(path, columns=cols, limit=0, **read_options)
            if list(other.columns) != list(empty.columns) or \
                    list(other.dtypes) != list(empty.dtypes):
                raise ValueError(f"{path}: its columns or dtypes differ from those of {files[0]}")
        n = _case_count(path, encoding)
        for first in range(0, n, cases_per_partition):
            parts.append((path, first, min(cases_per_partition, n - first)))

    if not parts:
        return dd.from_pandas(empty, npartitions=1, sort=False)
    if len(files) == 1:
        divisions = tuple(p[1] for p in parts) + (parts[-1][1] + parts[-1][2] - 1,)
    else:
        divisions = (None,) * (len(parts) + 1)
    return dd.from_map(_read_part, parts, args=(cols, dict(read_options)), meta=empty,
                       divisions=divisions, label="kovaio16-read", enforce_metadata=False)


def _merged_meta(ddf: dd.DataFrame, meta: Optional[Mapping[str, Any]]) -> Dict[str, Any]:
    """The collection's metadata (``ddf.attrs``) with ``meta`` merged over it."""
    base = copy.deepcopy(dict(getattr(ddf, "attrs", {}).get("kovaio16") or {}))
    if meta:
        meta = copy.deepcopy(dict(meta))
        variables = base.get("variables") or {}
        for name, v in (meta.pop("variables", None) or {}).items():
            variables[name] = {**variables.get(name, {}), **v}
        base.update(meta)
        base["variables"] = variables
    return base


def _check_widths(df: pd.DataFrame, meta: Dict[str, Any], number: int) -> None:
    """Refuses strings wider than their variable's width in the metadata."""
    variables = meta.get("variables") or {}
    encoding = None
    for column in df.columns:
        var = variables.get(column) if isinstance(column, str) else None
        if not var or var.get("type") != "string" or not var.get("width"):
            continue
        if encoding is None:
            encoding = _core.writer_encoding(meta.get("encoding"))
        width = int(var["width"])
        for value in pd.unique(df[column].dropna().astype(object)):
            if not isinstance(value, str):
                continue  # kovaio16.write names the value it refuses
            try:
                size = len(value.encode(encoding).rstrip(b" "))
            except UnicodeEncodeError:
                continue  # refused by kovaio16.write with the row
            if size > width:
                raise ValueError(f"column {column!r}, partition {number}: a text of {size} bytes, "
                                 f"wider than the variable's {width}")


def _write_part(df: pd.DataFrame, target: str, number: int, compression: str,
                meta: Dict[str, Any], overrides: Dict[str, Any]) -> str:
    _check_widths(df, meta, number)
    _kv_write(df, target, compression=compression, meta=meta or None, **overrides)
    return target


def part_names(pattern: PathLike, npartitions: int) -> List[str]:
    """The files of a ``*`` pattern: ``*`` is the partition number, zero-padded."""
    pattern = os.fspath(pattern)
    directory, base = os.path.split(pattern)
    if base.count("*") != 1 or "*" in directory:
        raise ValueError("a pattern has one '*', in the file name")
    digits = len(str(max(npartitions - 1, 0)))
    return [os.path.join(directory, base.replace("*", str(i).zfill(digits)))
            for i in range(npartitions)]


def write(ddf: dd.DataFrame, path: PathLike, compression: str = "bytecode",
          meta: Optional[Mapping[str, Any]] = None, **overrides: Any) -> List[str]:
    """Writes a Dask DataFrame as one system file or as a file per partition.

    A ``*`` in the file name of ``path`` makes a file per partition, ``*``
    becoming the 0-based partition number zero-padded to the width of the
    largest; each is written by its own task with ``kovaio16.write``. The
    metadata is ``ddf.attrs["kovaio16"]`` with ``meta`` merged over it, then
    ``df.attrs`` of the partition and the dtypes (as ``kovaio16.write``
    takes them), and ``overrides`` (those of ``kovaio16.write``). A
    partition holding a text wider than its variable's width in that
    metadata is a ValueError naming the column and the partition.

    Without ``*`` the partitions are computed (on the workers, in parallel)
    and written by the caller's process as one file, equal to
    ``kovaio16.write`` of the computed frame. This holds the whole frame in
    the caller's memory: the partitions are not encoded in parallel yet.

    Each file is made under a temporary name beside it and renamed when
    complete; a failure leaves no partial file at a target path. Returns the
    paths written.
    """
    if not isinstance(ddf, dd.DataFrame):
        raise TypeError("write takes a dask DataFrame")
    m = _merged_meta(ddf, meta)
    target = os.fspath(path)
    if "*" in os.path.basename(target):
        names = part_names(target, ddf.npartitions)
        directory = os.path.dirname(target)
        if directory:
            os.makedirs(directory, exist_ok=True)
        tasks = [dask.delayed(_write_part, pure=False)(part, name, i, compression, m, overrides)
                 for i, (part, name) in enumerate(zip(ddf.to_delayed(), names))]
        return list(dask.compute(*tasks))
    df = ddf.compute()
    _kv_write(df, target, compression=compression, meta=m or None, **overrides)
    return [target]
