"""Read and write system files of a statistics package as pandas data frames.

    import kovaio16 as kv
    df = kv.read("survey.sys")                 # a DataFrame, metadata in df.attrs["kovaio16"]
    meta = kv.read_meta("survey.sys")          # the dictionary only
    for chunk in kv.read_chunks("survey.sys", chunksize=100_000): ...
    kv.write(df, "copy.sys")

Failures of files and of their format raise :class:`Error` (an ``OSError``)
with the library's message.
"""
from ._core import Error
from ._read import read, read_chunks, read_meta
from ._write import write

__all__ = ["Error", "read", "read_chunks", "read_meta", "write"]
__version__ = "1.0.0"
