"""The character's steps while direction keys are held.

Held w, a, s, d (the keys area's `held`) move the character at a steady `speed` tiles a second
(the keys area's field); two keys of different axes walk a diagonal, both axes at that speed. While
a menu or panel is open (the keys area's `panels`: an NPC's menu, a shop, the game menu, the bag) the
direction keys are its cursor keys, not steps: the character stands still however long they are held,
and walks on once it is closed. A step is refused, and the character stays on its tile, when the tile
it would enter is

- blocked for the client (`state.walls`: the map's walls and the objects the wall files do not
  know, as `maps.enter_map` sets them),
- taken by a creature: a living monster, another player or an NPC standing on it
  (`creatures_block=False` lets the character walk through them), or
- anywhere at all while the server is frozen (`server_freeze=True`): the server refuses every step
  while the client and the agent go on working, so the position key is still answered at once, or
- refused by a rule an area above registers in `STEP_RULES` (`rule(state, here, tile) -> bool`;
  travel.py keeps the character inside the maps whose edges it guards).

    from practice_world.commands import walking
    walking.configure(world, server_freeze=True)
    walking.area(world.state).refused          # steps refused so far
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..world import KIND_CHEST, TILE
from ..areas import configure_area, hook
from . import keys


# Further refusals registered by the areas above (each `rule(state, here, tile)`; true refuses).
STEP_RULES: list = []


@dataclass
class WalkingArea:
    server_freeze: bool = False     # every step refused; everything else keeps answering
    creatures_block: bool = True    # a creature on a tile refuses the step into it
    refused: int = 0                # steps refused (a menu's ticks included), for tests
    menu_held_ticks: int = 0        # ticks a direction key was held into an open menu, for tests
    trail: set = field(default_factory=set)   # every tile the character's steps stood it on, for tests


def area(state) -> WalkingArea:
    a = state.areas.get("walking")
    if a is None:
        a = state.areas["walking"] = WalkingArea()
    return a


def configure(world, **fields) -> None:
    configure_area(world, area, "walking", fields)


def creature_at(state, tile: tuple[int, int]):
    """The creature standing on the tile, or None (corpses and chests stand on nothing)."""
    for e in state.in_view():
        if e.kind != KIND_CHEST and e.hp > 0 and e.tile == tile:
            return e
    return None


def step_refused(state, here: tuple[int, int], tile: tuple[int, int]) -> bool:
    """Whether a move from the tile `here` to the position on `tile` is refused (a move inside one
    tile is refused only by a wall there or a frozen server)."""
    a = area(state)
    if a.server_freeze or tile in state.walls:
        return True
    if any(rule(state, here, tile) for rule in STEP_RULES):
        return True
    return tile != here and a.creatures_block and creature_at(state, tile) is not None


@hook("tick")
def walk(ctx, dt: float) -> None:
    s, k = ctx.state, keys.area(ctx.state)
    if not k.held or not s.in_world:
        return
    dx = sum(keys.DIRECTIONS[v][0] for v in k.held if v in keys.DIRECTIONS)
    dy = sum(keys.DIRECTIONS[v][1] for v in k.held if v in keys.DIRECTIONS)
    if not dx and not dy:
        return
    if k.panels:
        k._frac[0] = k._frac[1] = 0.0
        area(s).refused += 1
        area(s).menu_held_ticks += 1
        return                      # a menu in front takes the direction keys: no step is taken
    p = s.player
    step = k.speed * dt
    for axis, d in ((0, dx), (1, dy)):
        if not d:
            continue
        k._frac[axis] += d * step * TILE
        units = int(k._frac[axis])
        if not units:
            continue
        k._frac[axis] -= units
        # A late tick moves several tiles at once: go a tile at a time so that no wall is jumped.
        sign = 1 if units > 0 else -1
        while units:
            chunk = sign * min(abs(units), TILE)
            nx, ny = (p.wx + chunk, p.wy) if axis == 0 else (p.wx, p.wy + chunk)
            target = (round(nx / TILE), round(ny / TILE))
            if step_refused(s, p.tile, target):
                k._frac[axis] = 0.0
                area(s).refused += 1
                break
            p.wx, p.wy = nx, ny
            area(s).trail.add(p.tile)
            k.walked += abs(chunk) / TILE
            units -= chunk
