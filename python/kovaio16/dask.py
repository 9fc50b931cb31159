"""System files as Dask data frames: a source (``read``) and a sink (``write``).

    import kovaio16.dask as kd
    ddf = kd.read("survey-*.sys", cases_per_partition=1_000_000)
    kd.write(ddf, "out.sys")              # one file
    kd.write(ddf, "out/part-*.sys")       # a file per partition

Only this module needs dask; ``import kovaio16`` does not import it.
Partitions have the dtypes and metadata of ``kovaio16.read``: a task reads
its range of cases as ``kovaio16.read(path, first=..., limit=...)`` does,
started where the range begins (see ``read``), and a task of ``write``
prepares its partition as ``kovaio16.write`` does.
"""
from __future__ import annotations

import copy
import glob
import mmap
import os
import tempfile
import time
import uuid
import warnings
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import dask
import dask.dataframe as dd
import pandas as pd

from . import _core
from ._meta import COMPRESSIONS
from ._read import _frame, _Source, read as _kv_read, read_meta as _kv_read_meta
from ._write import _prepare, _umask, write as _kv_write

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


Part = Tuple[str, int, int, Optional[int]]  # path, first case, cases, start offset


def _read_range(path: str, columns: Optional[List[str]], first: int, limit: int,
                offset: Optional[int], user_missing: bool = False, convert_dates: bool = True,
                labels: bool = False, encoding: Optional[str] = None) -> pd.DataFrame:
    """kovaio16.read(path, columns, first, limit, ...), the reader started at offset
    (where case first starts, from the driver's scan) instead of seeking to it."""
    src = _Source(path, columns, encoding)
    try:
        if offset is None:
            src.seek(first)
        else:
            _core.start_at(src.reader, offset, first)
        arrays = src.read(limit)
        return _frame(src, arrays, first, user_missing, convert_dates, labels)
    finally:
        src.close()


def _read_part(part: Part, columns: Optional[List[str]], options: Dict[str, Any]) -> pd.DataFrame:
    path, first, limit, offset = part
    df = _read_range(path, columns, first, limit, offset, **options)
    if len(df) != limit:
        # The partition boundaries were fixed from the case count.
        raise _core.Error(f"{path}: {len(df)} cases from case {first}, {limit} expected "
                          "(the file changed after its case count was taken)")
    return df


def _compressed_parts(path: str, per: int, encoding: Optional[str],
                      recorded: Optional[int]) -> List[Part]:
    """The partitions of a compressed file, each with the offset its first case starts at,
    from one scan of the control blocks (no value decoded)."""
    reader = _core.Reader(os.fsencode(path), encoding)
    try:
        offsets, n = _core.scan_starts(reader, per)
    finally:
        reader.close()
    if recorded is not None and n < recorded:
        raise _core.Error(f"{path}: the header records {recorded} cases but the data hold {n}: "
                          "the file is cut short")
    return [(path, k * per, min(per, n - k * per), int(off))
            for k, off in enumerate(offsets.tolist())]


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
    parts: List[Part] = []
    for path in files:
        if path != files[0]:
            other = _kv_read(path, columns=cols, limit=0, **read_options)
            if list(other.columns) != list(empty.columns) or \
                    list(other.dtypes) != list(empty.dtypes):
                raise ValueError(f"{path}: its columns or dtypes differ from those of {files[0]}")
        meta = _kv_read_meta(path, encoding=encoding)
        recorded = meta["case_count"]
        if meta["compression"] != "none" and (recorded is None or recorded > cases_per_partition):
            parts.extend(_compressed_parts(path, cases_per_partition, encoding, recorded))
            continue
        n = _case_count(path, encoding)
        for first in range(0, n, cases_per_partition):
            parts.append((path, first, min(cases_per_partition, n - first), None))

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

    Without ``*`` one file is written, equal case for case to
    ``kovaio16.write`` of the computed frame (with the same dictionary). The
    dictionary's layout is fixed first: a string variable has the width of
    its metadata (``meta`` or ``ddf.attrs``) or else, found by a first pass
    over the partitions (which computes them once more), the widest text of
    its column. Then each partition is prepared and encoded by its own task
    -- byte code in complete control blocks, the last one padded with filler
    codes ("bytecode" and "zlib"), or the cases' plain bytes ("none") -- and
    left as a run file beside the target (so the target's directory must be
    one that workers and the caller share, as for ``*``). The caller writes
    the dictionary, then the runs in partition order, and the case count;
    on a ``distributed.Client`` it copies each run as soon as it and those
    before it are done, while later partitions are still being encoded (the
    run files then stay until the end: the file is assembled once more
    behind the right dictionary when a later partition widens a format).
    For "zlib" the byte code is encoded on the workers and compressed in the
    caller (on up to 8 threads). Formats found from the data (the digits of
    integer columns) are the widest of the partitions; partitions whose
    Categoricals give different value labels are refused.

    Each file is made under a temporary name beside it and renamed when
    complete; a failure (also of a worker) leaves no partial file at a
    target path, and the run files are removed. Returns the paths written.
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
    if compression not in COMPRESSIONS:
        raise ValueError(f"compression must be one of {', '.join(COMPRESSIONS)}")
    _write_one(ddf, os.path.abspath(target), compression, m, dict(overrides))
    return [target]


# ---- one file from partitions encoded apart

def _quiet_prepare(df: pd.DataFrame, compression: str, meta: Dict[str, Any],
                   overrides: Dict[str, Any]) -> Tuple[Dict[str, Any], List[Any]]:
    # The driver's prepare of the empty frame has warned of repaired names.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        return _prepare(df, compression, meta or None, overrides)


def _text_widths(df: pd.DataFrame, compression: str, meta: Dict[str, Any],
                 overrides: Dict[str, Any]) -> List[int]:
    """The width each variable of the partition would get from its data (0: a number)."""
    raw, _ = _quiet_prepare(df, compression, meta, overrides)
    return [int(v["width"]) for v in raw["variables"]]


def _text_format(fmt: Tuple[int, int, int], width: int) -> Tuple[int, int, int]:
    # As kovaio16.write makes the format of a text variable of that width.
    if fmt[0] == 2:
        return 2, (min(2 * width, 255) if width <= 127 else 2 * width), 0
    return 1, width, 0


def _fixed(raw: Dict[str, Any], widths: List[int]) -> Dict[str, Any]:
    """raw with the layout's widths (and the text formats that go with them)."""
    raw = dict(raw)
    raw["variables"] = [dict(v) for v in raw["variables"]]
    for v, w in zip(raw["variables"], widths):
        if w:
            v["width"] = w
            v["print"] = _text_format(v["print"], w)
            v["write"] = _text_format(v["write"], w)
    return raw


def _encode_part(df: pd.DataFrame, number: int, widths: List[int], names: List[str],
                 compression: str, meta: Dict[str, Any], overrides: Dict[str, Any],
                 run_path: str) -> Dict[str, Any]:
    """Encodes partition number into a run file; returns what the caller needs of it."""
    raw, arrays = _quiet_prepare(df, compression, meta, overrides)
    for v, name, w in zip(raw["variables"], names, widths):
        got = int(v["width"])
        if (got == 0) != (w == 0):
            raise ValueError(f"column {name!r}, partition {number}: "
                             f"{'numbers' if got == 0 else 'texts'} where the other partitions "
                             f"have {'texts' if w else 'numbers'}")
        if got > w:
            raise ValueError(f"column {name!r}, partition {number}: a text of {got} bytes, "
                             f"wider than the variable's {w}")
    encoder = _core.run_encoder(_fixed(raw, widths), COMPRESSIONS.index(compression))
    encoder.write(arrays)
    run, cases = _core.take_run(encoder)
    with open(run_path, "wb") as f:
        f.write(run)
    return {"path": run_path, "cases": cases, "size": len(run),
            "formats": [(v["print"], v["write"]) for v in raw["variables"]],
            "value_labels": [v.get("value_labels") for v in raw["variables"]],
            "raw": raw if number == 0 else None}


def _widest(formats: List[Tuple[int, int, int]]) -> Tuple[int, int, int]:
    # Partitions differ only in widths found from their data (integer digits).
    return max(formats, key=lambda f: (f[1], f[2]))


def _write_one(ddf: dd.DataFrame, target: str, compression: str, m: Dict[str, Any],
               overrides: Dict[str, Any]) -> None:
    directory, base = os.path.split(target)
    # The empty frame: refusals of the dictionary (and renames) before any task runs.
    empty = ddf._meta.copy()
    empty.attrs = {}
    with warnings.catch_warnings():
        warnings.simplefilter("always", UserWarning)
        raw0, _ = _prepare(empty, compression, m or None, overrides, stacklevel=4)
    names = [v["name"].decode("utf-8") for v in raw0["variables"]]
    widths = [int(v["width"]) for v in raw0["variables"]]
    variables = m.get("variables") or {}
    columns = list(ddf.columns)
    unknown = [i for i, (c, w) in enumerate(zip(columns, widths)) if w and not (
        isinstance(variables.get(str(c)), dict) and variables[str(c)].get("type") == "string"
        and variables[str(c)].get("width"))]
    if unknown:
        # Widths the metadata does not give: the widest text of each column.
        sub = [columns[i] for i in unknown]
        sub_over = {k: {c: x for c, x in v.items() if c in sub} if isinstance(v, Mapping) else v
                    for k, v in overrides.items() if k in ("value_labels",)}
        found = dask.compute(*[
            dask.delayed(_text_widths, pure=False)(part[sub], compression, m, sub_over)
            for part in ddf.to_delayed()])
        for j, i in enumerate(unknown):
            widths[i] = max([1] + [f[j] for f in found])

    # The runs go to a directory of this write beside the target. Only this
    # process makes it, so once it is removed a task still running (of a
    # failed write: schedulers do not wait for them) cannot leave a run.
    runs = os.path.join(directory, f".{base}.{uuid.uuid4().hex[:16]}.runs")
    os.mkdir(runs)
    run_names = [os.path.join(runs, f"{i}.run") for i in range(ddf.npartitions)]
    try:
        tasks = [dask.delayed(_encode_part, pure=False)(part, i, widths, names, compression, m,
                                                        overrides, run_names[i])
                 for i, part in enumerate(ddf.to_delayed())]
        client = _client(ddf)
        if client is not None:
            _assemble_as_done(client, tasks, directory, base, widths, names, compression, target)
        else:
            results = list(dask.compute(*tasks))
            _check_labels(results, names)
            _assemble(results, _final_dictionary(results, widths), directory, base, compression,
                      target, unlink=True)
    finally:
        _remove_runs(runs)


def _client(ddf: dd.DataFrame) -> Any:
    """The distributed Client that computes ddf (the scheduler in use), or None."""
    owner = getattr(dask.base.get_scheduler(collections=[ddf]), "__self__", None)
    try:
        import distributed
    except ImportError:  # pragma: no cover - dask without distributed
        return None
    return owner if isinstance(owner, distributed.Client) else None


def _check_labels(results: List[Dict[str, Any]], names: List[str]) -> None:
    """Refuses partitions whose value labels differ from those of the first."""
    first = results[0]["value_labels"]
    for r in results[1:]:
        for k, lab in enumerate(r["value_labels"]):
            if lab != first[k]:
                raise ValueError(f"column {names[k]!r}: the partitions give different value "
                                 "labels (Categoricals with different categories)")


def _final_dictionary(results: List[Dict[str, Any]], widths: List[int]) -> Dict[str, Any]:
    """The dictionary of the file: the first partition's, with the layout's widths and,
    for numbers, the widest formats of the partitions."""
    raw = _fixed(results[0]["raw"], widths)
    for k, v in enumerate(raw["variables"]):
        if not widths[k]:
            v["print"] = _widest([r["formats"][k][0] for r in results])
            v["write"] = _widest([r["formats"][k][1] for r in results])
    return raw


class _Target:
    """The file being assembled under a temporary name beside the target."""

    def __init__(self, directory: str, base: str, raw: Dict[str, Any], compression: str):
        fd, self.tmp = tempfile.mkstemp(prefix=f".{base}.", suffix=".tmp", dir=directory)
        os.close(fd)
        try:
            self.writer = _core.run_writer(os.fsencode(self.tmp), raw,
                                           COMPRESSIONS.index(compression),
                                           min(os.cpu_count() or 1, 8))
        except BaseException:
            os.unlink(self.tmp)
            raise

    def add(self, r: Dict[str, Any]) -> None:
        if r["size"]:
            with open(r["path"], "rb") as f, \
                    mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
                _core.write_run(self.writer, data, r["cases"])
        else:
            _core.write_run(self.writer, b"", r["cases"])

    def finish(self, target: str) -> None:
        self.writer.close()
        self.writer = None
        mode = os.stat(target).st_mode & 0o7777 if os.path.exists(target) else None
        os.chmod(self.tmp, mode if mode is not None else 0o666 & ~_umask())
        os.replace(self.tmp, target)
        self.tmp = None

    def drop(self) -> None:
        if self.writer is not None:
            self.writer.discard()
            self.writer = None
        if self.tmp is not None and os.path.exists(self.tmp):
            os.unlink(self.tmp)
        self.tmp = None


def _assemble(results: List[Dict[str, Any]], raw: Dict[str, Any], directory: str, base: str,
              compression: str, target: str, unlink: bool) -> None:
    """The dictionary raw, then the runs in order, as target."""
    out = _Target(directory, base, raw, compression)
    try:
        for r in results:
            out.add(r)
            if unlink:
                os.unlink(r["path"])  # the space as soon as it is copied
        out.finish(target)
    finally:
        out.drop()


def _assemble_as_done(client: Any, tasks: List[Any], directory: str, base: str,
                      widths: List[int], names: List[str], compression: str,
                      target: str) -> None:
    """_assemble on a distributed client: each run is copied as soon as it and those
    before it are done, while later partitions are still being encoded.

    The dictionary written first has the formats of the first partition. Formats found
    from the data (integer digits) may be wider in a later partition: then the file is
    assembled once more, from the run files (kept until the end for that), behind the
    dictionary of the widest formats."""
    futures = client.compute(tasks)
    out = None
    try:
        results = [futures[0].result()]
        first = _final_dictionary(results, widths)
        out = _Target(directory, base, first, compression)
        out.add(results[0])
        for f in futures[1:]:
            results.append(f.result())
            _check_labels([results[0], results[-1]], names)
            out.add(results[-1])
        raw = _final_dictionary(results, widths)
        if raw == first:
            out.finish(target)
        else:
            out.drop()
            _assemble(results, raw, directory, base, compression, target, unlink=True)
    finally:
        if out is not None:
            out.drop()
        client.cancel(futures)


def _remove_runs(runs: str) -> None:
    """Removes the run directory, also while tasks of a failed write still add runs to it."""
    for _ in range(100):
        try:
            for name in os.listdir(runs):
                try:
                    os.unlink(os.path.join(runs, name))
                except FileNotFoundError:
                    pass
            os.rmdir(runs)
            return
        except FileNotFoundError:
            return
        except OSError:
            time.sleep(0.05)  # a run was added meanwhile
