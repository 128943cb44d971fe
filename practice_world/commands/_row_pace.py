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

import threading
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


def say_later(ctx, text: str, after: float) -> None:
    """`text` spoken `after` game seconds from now (at once for 0), outside the key's own answer."""
    if after <= 0:
        ctx.speak(text)
        return
    timer = threading.Timer(clock.real(after), ctx.world.push_speech, args=(text,))
    timer.daemon = True
    timer.start()


def say_row(ctx, text: str) -> None:
    """A list's row, spoken at the lists' pace."""
    say_later(ctx, text, area(ctx.state).row_after)
