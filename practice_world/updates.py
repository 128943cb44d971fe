"""Build archives for the update route of the practice web service: a good one, one whose member
is damaged behind an intact directory (its CRC-32 no longer matches), and bytes that are no zip.

    data = build_zip({"corvel/__init__.py": b"...", "corvel/corvel.so": b"..."})
    bad = damage_member(data, "corvel/corvel.so")
"""

from __future__ import annotations

import io
import zipfile


def build_zip(members: dict[str, bytes]) -> bytes:
    """A zip archive of the members, stored uncompressed so a member's bytes can be found and damaged."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_STORED) as z:
        for name, data in members.items():
            z.writestr(zipfile.ZipInfo(name, date_time=(2026, 9, 1, 12, 0, 0)), data)
    return out.getvalue()


def damage_member(archive: bytes, name: str) -> bytes:
    """The archive with one byte of the member's data flipped; headers and directory untouched."""
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        info = z.getinfo(name)
    # The local header: 30 fixed bytes, then the name and the extra field, then the data.
    start = info.header_offset
    name_len = int.from_bytes(archive[start + 26:start + 28], "little")
    extra_len = int.from_bytes(archive[start + 28:start + 30], "little")
    at = start + 30 + name_len + extra_len
    if info.file_size == 0:
        raise ValueError("an empty member has no byte to damage")
    damaged = bytearray(archive)
    damaged[at] ^= 0xFF
    return bytes(damaged)


NOT_A_ZIP = b"<html><body>503 maintenance</body></html>\n"
