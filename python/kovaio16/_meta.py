"""The metadata dict of ``df.attrs["kovaio16"]`` and ``read_meta``, made from
the raw dictionary the binding module hands out."""
from __future__ import annotations

from typing import Any, Dict, List, Optional

from ._formats import format_name

MEASURES = ("unknown", "nominal", "ordinal", "scale")
ALIGNMENTS = ("left", "right", "center")
ROLES = ("input", "target", "both", "none", "partition", "split")
COMPRESSIONS = ("none", "bytecode", "zlib")
_MONTHS = ("JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC")


def created_text(date: str, time: str) -> Optional[str]:
    """``"05 Jan 96"``, ``"14:03:09"`` -> ``"1996-01-05T14:03:09"``; None when unreadable."""
    try:
        day, month, year = date.split()
        m = _MONTHS.index(month.upper()) + 1
        d, y = int(day), int(year)
        hh, mm, ss = (int(p) for p in time.strip().split(":"))
    except (ValueError, AttributeError):
        return None
    if not (1 <= d <= 31 and 0 <= y <= 99 and 0 <= hh <= 23 and 0 <= mm <= 59 and 0 <= ss <= 60):
        return None
    y += 1900 if y >= 70 else 2000
    return f"{y:04d}-{m:02d}-{d:02d}T{hh:02d}:{mm:02d}:{ss:02d}"


class Decoder:
    """Decodes the dictionary's texts; a failure names the text it was in."""

    def __init__(self, encoding: str):
        self.encoding = encoding

    def __call__(self, raw: Optional[bytes], where: str) -> Optional[str]:
        if raw is None:
            return None
        try:
            return raw.decode(self.encoding)
        except UnicodeDecodeError as e:
            raise UnicodeDecodeError(e.encoding, e.object, e.start, e.end,
                                     f"{where}: {e.reason}") from None
        except LookupError:
            raise ValueError(f"unknown encoding {self.encoding!r}") from None


def _attributes(pairs, dec: Decoder, where: str) -> Dict[str, List[str]]:
    return {dec(name, where): [dec(v, where) for v in values] for name, values in pairs}


def meta_from_raw(raw: Dict[str, Any]) -> Dict[str, Any]:
    """The plain metadata dict (json.dumps accepts it) of a raw dictionary."""
    dec = Decoder(raw["text_encoding"])
    names = [dec(v["name"], "variable name") for v in raw["variables"]]
    variables: Dict[str, Any] = {}
    for name, v in zip(names, raw["variables"]):
        numeric = v["width"] == 0
        missing = None
        values = list(v["missing_numbers"]) if numeric else [
            dec(t, f"{name}: missing value") for t in v["missing_texts"]]
        rng = v["missing_range"]
        if values or rng is not None:
            missing = {"values": values, "range": None if rng is None else [rng[0], rng[1]]}
        labels = [[float(val) if numeric else dec(val, f"{name}: value label"),
                   dec(lab, f"{name}: value label")] for val, lab in v["value_labels"]]
        variables[name] = {
            "short_name": dec(v["short_name"], "short name"),
            "type": "numeric" if numeric else "string",
            "width": int(v["width"]),
            "label": dec(v["label"], f"{name}: label"),
            "format": format_name(tuple(v["print"])),
            "write_format": format_name(tuple(v["write"])),
            "missing": missing,
            "value_labels": labels,
            "measure": MEASURES[v["measure"]],
            "display_width": int(v["display_width"]),
            "alignment": ALIGNMENTS[v["alignment"]],
            "role": ROLES[v["role"]],
            "attributes": _attributes(v["attributes"], dec, f"{name}: attribute"),
        }
    weight = raw["weight"]
    case_count = raw["case_count"]
    return {
        "file_label": dec(raw["file_label"], "file label"),
        "created": created_text(raw["creation_date"], raw["creation_time"]),
        "encoding": raw["encoding"],
        "compression": COMPRESSIONS[raw["compression"]],
        "case_count": int(case_count) if case_count >= 0 else None,
        "weight": names[weight] if weight >= 0 else None,
        "file_attributes": _attributes(raw["file_attributes"], dec, "file attribute"),
        "documents": [dec(d, "document").rstrip(" ") for d in raw["documents"]],
        "variable_sets": dec(raw["variable_sets"], "variable sets"),
        "mr_sets": dec(raw["mr_sets"], "multiple-response sets"),
        "variables": variables,
    }
