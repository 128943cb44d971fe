"""A moment chosen by the keys: after the mark key (F12, which no binding of the game uses), the
`nth` key-down the game takes brings an event of the world's own as that key lands: the character is
killed (`DEATH`, as death.kill kills it) or the client's process ends with its agent (`CLOSE`, as
outage.game_gone ends it). A flow presses the mark where the errand it watches begins, so the event
falls in the middle of that errand however many keys came before it.

    from practice_world.commands import key_moment
    key_moment.configure(world, nth=3, then=key_moment.DEATH)
    key_moment.area(world.state).fired_at     # the game time of the event, or None

Once fired it waits for a new configure.
"""

from __future__ import annotations

import threading
from dataclasses import dataclass

from .. import clock
from ..areas import area_state, configure_area, hook
from . import death

VK_MARK = 123            # F12
DEATH, CLOSE = "death", "close"


@dataclass
class KeyMomentArea:
    nth: int = 0                    # 0: off
    then: str = DEATH
    species: str = "Plague Rat"     # who kills the character
    marked: bool = False            # the mark key came
    count: int = 0                  # key-downs since the mark
    fired_at: float | None = None


def area(state) -> KeyMomentArea:
    return area_state(state, "key_moment", KeyMomentArea)


def configure(world, **fields) -> None:
    fields.setdefault("marked", False)
    fields.setdefault("count", 0)
    fields.setdefault("fired_at", None)
    configure_area(world, area, "the key moment", fields)


def _close_client(ctx) -> None:
    from .. import outage
    w = ctx.world
    w.faults.refuse_greeting = set(outage._AGENT_KINDS)   # the agent goes with the process
    w.desktop.kill_game()
    ctx.state.window = False        # a request already on its way meets no client
    # The agent's lines close off this request's own thread, whose reply is still to go.
    threading.Thread(target=outage._drop_agent_lines, args=(w,), daemon=True).start()


def _fire(ctx, a: KeyMomentArea) -> None:
    a.fired_at = clock.now()
    if a.then == CLOSE:
        _close_client(ctx)
        return
    death.area(ctx.state).deaths.append(a.species)
    death._close_what_was_open(ctx.world, ctx.state)
    said = death.open_menu(ctx.state)
    ctx.speak(f"You were killed by {a.species}")
    for line in said:
        ctx.speak(line)


@hook("key")
def count_key(ctx, ev) -> None:
    a = area(ctx.state)
    if a.nth <= 0 or a.fired_at is not None or not ev.down:
        return
    if ev.vk == VK_MARK:
        a.marked, a.count = True, 0
        return
    if not a.marked:
        return
    a.count += 1
    if a.count >= a.nth:
        _fire(ctx, a)
