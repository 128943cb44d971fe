"""How late every spoken list of the game says its rows. A list speaks the row under its cursor when a
key moves it; on a busy computer that row can come well after the key, later than the engine's own
pause between keys. `row_after` (game seconds, 0 for at once) holds for every list the world voices:
the NPC menus, the storehouse, the counters and shops, the bag and its tabs, the repair menu, the character panel
(its XP card and equipment rows), the XP card's confirm box, the options menu, the login screen's rows and character
list, and the respawn menu.

    from practice_world.commands import _row_pace
    _row_pace.configure(world, row_after=0.8)      # every list answers its keys 0.8 s late
    _row_pace.say_row(ctx, "Healing Potion;...")   # in a list's key hook, instead of ctx.speak
"""

from __future__ import annotations

import heapq
import itertools
import threading
import time
from dataclasses import dataclass

from .. import clock
from ..areas import area_state, configure_area


@dataclass
class RowPace:
    row_after: float = 0.0          # seconds after its key that a list speaks a row


def area(state) -> RowPace:
    return area_state(state, "rows", RowPace)


def configure(world, **fields) -> None:
    configure_area(world, area, "rows", fields)


class _LateLines:
    """The game's one speech queue for late lines: each is said at its time, and a line due after
    another is never said before it (a box's question, due a moment before the row the next key drew,
    comes first however busy the computer; a timer of its own per line could swap the two)."""

    def __init__(self) -> None:
        self._due: list[tuple[float, int, object, str]] = []
        self._seq = itertools.count()
        self._cv = threading.Condition()
        self._thread: threading.Thread | None = None

    def add(self, world, text: str, after: float) -> None:
        with self._cv:
            heapq.heappush(self._due, (time.monotonic() + clock.real(after), next(self._seq), world, text))
            if self._thread is None:
                self._thread = threading.Thread(target=self._say, name="practice-late-lines", daemon=True)
                self._thread.start()
            self._cv.notify()

    def _say(self) -> None:
        while True:
            with self._cv:
                while not self._due or self._due[0][0] > time.monotonic():
                    self._cv.wait(self._due[0][0] - time.monotonic() if self._due else None)
                _, _, world, text = heapq.heappop(self._due)
            try:
                world.push_speech(text)
            except Exception as e:  # noqa: BLE001  the queue goes on for the lines after it
                world._note_error(f"a late line was not said: {text!r}: {e!r}")


_LATE = _LateLines()


def say_later(ctx, text: str, after: float) -> None:
    """`text` spoken `after` game seconds from now (at once for 0), outside the key's own answer."""
    if after <= 0:
        ctx.speak(text)
        return
    _LATE.add(ctx.world, text, after)


def say_row(ctx, text: str) -> None:
    """A list's row, spoken at the lists' pace."""
    say_later(ctx, text, area(ctx.state).row_after)
