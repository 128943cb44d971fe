"""Chests lying on the map. Enter, a short pause and Enter again while the character stands on or
beside a chest opens it: it leaves the snapshot and the game says so. A stuck chest never opens.
A chest that comes within `announce_tiles` of the character is announced once, in the target
line's form "<name>;<hp> HP;<yards> Yard" ("Old Chest;1 HP;3 Yard"); it is announced again only after
the character has left that range.

    chests.add_chest(world, tile=(24, 57))                # id from the world's counter
    chests.add_chest(world, tile=(24, 57), stuck=True)    # every try fails
    chests.opened(world)                                  # ids opened so far
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..world import KIND_CHEST, KeyEvent
from ..areas import area_state, hook

ENTER = 13
REACH = 1          # tiles (Chebyshev) from which Enter reaches a chest
ANNOUNCE_TILES = 6  # tiles (Chebyshev) within which the game names a chest
SECOND_WITHIN = 3.0  # seconds between the two presses


@dataclass
class ChestArea:
    stuck: set[int] = field(default_factory=set)
    opened: list[int] = field(default_factory=list)
    first_press: dict[int, float] = field(default_factory=dict)
    announce_tiles: int = ANNOUNCE_TILES
    announced: set[int] = field(default_factory=set)    # chests in range that were named


def area(state) -> ChestArea:
    return area_state(state, "chests", ChestArea)


def add_chest(world, tile: tuple[int, int], *, name: str = "Old Chest", stuck: bool = False):
    e = world.add_entity(name, KIND_CHEST, tile=tile, hp=1)
    if stuck:
        with world.lock:
            area(world.state).stuck.add(e.id)
    return e


def opened(world) -> list[int]:
    with world.lock:
        return list(area(world.state).opened)


@hook("key", keys={ENTER})
def on_enter(ctx, ev: KeyEvent) -> None:
    if ev.vk != ENTER or not ev.down:
        return
    state = ctx.state
    px, py = state.player.tile
    a = area(state)
    for e in state.in_view():
        if e.kind != KIND_CHEST or max(abs(e.tile[0] - px), abs(e.tile[1] - py)) > REACH:
            continue
        first = a.first_press.pop(e.id, None)
        if first is None or clock.now() - first > SECOND_WITHIN:
            a.first_press[e.id] = clock.now()
        elif e.id not in a.stuck:
            state.entities = [x for x in state.entities if x.id != e.id]
            a.opened.append(e.id)
            ctx.speak(f"You opened {e.name}.")
        return


def _no_chest(state) -> bool:
    return not area(state).announced and not any(e.kind == KIND_CHEST for e in state.entities)


@hook("tick", idle=_no_chest)
def announce_near(ctx, dt: float) -> None:
    state = ctx.state
    a = area(state)
    px, py = state.player.tile
    near = {e.id: e for e in state.in_view()
            if e.kind == KIND_CHEST and max(abs(e.tile[0] - px), abs(e.tile[1] - py)) <= a.announce_tiles}
    for cid, e in near.items():
        if cid not in a.announced:
            yards = max(abs(e.tile[0] - px), abs(e.tile[1] - py))
            ctx.speak(f"{e.name};{e.hp} HP;{yards} Yard")
    a.announced = set(near)
