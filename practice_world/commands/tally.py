"""What a measured run needs to know of the world, window by window: monsters killed, monsters that
stood again (the respawns a farm could have fought), potions drunk, the lowest HP, and which keys the
game holds down at the moment of asking.

    from practice_world.commands import tally
    tally.window(world)      # the figures since the last call (or the world's start); a new window starts
    tally.now(world)         # the same figures, the window left running

The world's clock (practice_world.clock) stamps the window's bounds, so a caller in another process
compares them with each other only.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..areas import area_state, hook
from . import health, keys, spawns


@dataclass
class TallyArea:
    started: float = field(default_factory=clock.now)
    lowest_hp: int | None = None        # the lowest HP the character had in this window


def area(state) -> TallyArea:
    return area_state(state, "tally", TallyArea)


def _figures(state, a: TallyArea, end: float) -> dict:
    s = spawns.area(state)
    drunk = [slot for t, slot, taken in health.area(state).presses if taken and a.started <= t < end]
    p = state.player
    return {
        "start": a.started, "end": end,
        "kills": sum(1 for _, t in s.kills if a.started <= t < end),
        "respawns": sum(1 for _, t in s.respawns if a.started <= t < end),
        "red_potions": drunk.count("red"), "blue_potions": drunk.count("blue"),
        "lowest_hp": p.hp if a.lowest_hp is None else min(a.lowest_hp, p.hp),
        "hp": p.hp, "max_hp": p.max_hp,
        "map": state.map_name, "tile": list(p.tile),
        "held_keys": sorted(keys.area(state).held | state.held_modifiers),
    }


def now(world) -> dict:
    with world.lock:
        return _figures(world.state, area(world.state), clock.now())


def window(world) -> dict:
    with world.lock:
        a = area(world.state)
        end = clock.now()
        figures = _figures(world.state, a, end)
        a.started, a.lowest_hp = end, None
        return figures


@hook("tick")
def track_lowest_hp(ctx, dt: float) -> None:
    a, hp = area(ctx.state), ctx.state.player.hp
    if a.lowest_hp is None or hp < a.lowest_hp:
        a.lowest_hp = hp
