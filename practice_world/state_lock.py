"""The world's lock: re-entrant, and when its outermost holder lets go, the release watchers run
first, still holding it. What a watcher sends for a change so leaves before the thread that made
the change goes on (before the reply to the request that made it, before a test's next step)."""

from __future__ import annotations

import threading
from typing import Callable


class StateLock:
    def __init__(self, on_error: Callable[[str], None] | None = None):
        self._lock = threading.RLock()
        self._depth = threading.local()
        self._on_error = on_error
        self.release_watchers: list[Callable[[], None]] = []

    def acquire(self, blocking: bool = True, timeout: float = -1) -> bool:
        if not self._lock.acquire(blocking, timeout):
            return False
        self._depth.n = getattr(self._depth, "n", 0) + 1
        return True

    def release(self) -> None:
        n = self._depth.n
        if n == 1:
            for watch in self.release_watchers:
                try:
                    watch()
                except Exception as e:      # a fault of the watcher: the lock is let go all the same
                    if self._on_error is not None:
                        self._on_error(f"lock watcher: {type(e).__name__}: {e}")
        self._depth.n = n - 1
        self._lock.release()

    def __enter__(self) -> bool:
        return self.acquire()

    def __exit__(self, *exc) -> None:
        self.release()
