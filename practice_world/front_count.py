"""How the stand-in knows, without asking, that the window in front is still what it was told.

The desktop keeps a count in a file of eight bytes (little-endian) that the stand-in maps into its
memory (`frontcount` names the file). The count moves on whenever the `foregroundinfo` answer, or
whether the desktop answers at all, is no longer what it was; the world's lock looks as its holder
lets go, so the count has moved before the thread that made the change goes on. A stand-in that
read the count before it asked, and reads the same count later, holds an answer that is still true:
a focus check is then no round trip, as Windows answers it without a wait. Memory both processes
map is seen at once; a line on a socket is not (on a virtual machine's network it can come later)."""

from __future__ import annotations

import mmap
import os
import struct
import tempfile
import weakref


class FrontCount:
    def __init__(self, answer):
        """`answer()`: the desktop's answer now, asked under the world's lock."""
        self._answer = answer
        folder = "/dev/shm" if os.path.isdir("/dev/shm") else None
        fd, self.path = tempfile.mkstemp(prefix="corvel-front-", dir=folder)
        try:
            os.write(fd, bytes(8))
            self._map = mmap.mmap(fd, 8)
        finally:
            os.close(fd)
        self._finalizer = weakref.finalize(self, _remove, self.path, self._map)
        self.count = 0
        self._last = None

    def look(self) -> None:
        """Under the world's lock: moves the count on when the answer changed since the last look."""
        now = self._answer()
        if now != self._last:
            self._last = now
            self.count += 1
            struct.pack_into("<Q", self._map, 0, self.count)

    def close(self) -> None:
        self._finalizer()


def _remove(path: str, mapped: mmap.mmap) -> None:
    try:
        mapped.close()
    except (BufferError, ValueError):
        pass
    try:
        os.unlink(path)
    except OSError:
        pass
