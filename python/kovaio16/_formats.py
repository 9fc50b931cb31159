"""Format names (``F8.2``, ``A20``, ``DATETIME20``) and their type codes."""
from __future__ import annotations

import re
from typing import Tuple

NAMES = {
    1: "A", 2: "AHEX", 3: "COMMA", 4: "DOLLAR", 5: "F", 6: "IB", 7: "PIBHEX", 8: "P",
    9: "PIB", 10: "PK", 11: "RB", 12: "RBHEX", 15: "Z", 16: "N", 17: "E", 20: "DATE",
    21: "TIME", 22: "DATETIME", 23: "ADATE", 24: "JDATE", 25: "DTIME", 26: "WKDAY",
    27: "MONTH", 28: "MOYR", 29: "QYR", 30: "WKYR", 31: "PCT", 32: "DOT", 33: "CCA",
    34: "CCB", 35: "CCC", 36: "CCD", 37: "CCE", 38: "EDATE", 39: "SDATE",
}
CODES = {name: code for code, name in NAMES.items()}

# Codes whose values count seconds from 14 Oct 1582 (timestamps), and the two
# that hold a number of seconds (durations).
DATE_CODES = frozenset({20, 22, 23, 24, 28, 29, 30, 38, 39})
DURATION_CODES = frozenset({21, 25})

_PATTERN = re.compile(r"^([A-Za-z]+)(\d+)(?:\.(\d+))?$")

Format = Tuple[int, int, int]  # type code, width, decimals


def format_name(fmt: Format) -> str:
    """``(5, 8, 2)`` -> ``"F8.2"``; decimals 0 are left out."""
    code, width, decimals = fmt
    name = NAMES.get(code, f"FORMAT{code}_")
    return f"{name}{width}.{decimals}" if decimals else f"{name}{width}"


def parse_format(text: str, what: str) -> Format:
    """``"F8.2"`` -> ``(5, 8, 2)``; names this table does not know are a ValueError."""
    m = _PATTERN.match(text.strip()) if isinstance(text, str) else None
    if not m or m.group(1).upper() not in CODES:
        raise ValueError(f"{what}: {text!r} is not a format name (such as F8.2, A20, DATE11)")
    return CODES[m.group(1).upper()], int(m.group(2)), int(m.group(3) or 0)
