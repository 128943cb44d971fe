"""Hazard ground: tile rectangles where standing hurts, as a poison ground does.

- Damage: while the character stands on a tile of a zone (both ranges inclusive, as
  (x0, x1, y0, y1)), it loses `damage_per_sec` HP a second. The game says nothing about it.
- `seconds_inside` adds up the time the character spent inside any zone, and `stays` counts the
  times it stepped in from outside (for tests and the hazard farm's figures).
- `block_side(world, zone, side, depth=3)` puts a line of objects the map data does not know
  (client-only, like the map's other objects) across the way out of a zone on one side, `depth`
  tiles beyond its edge and as long as that edge plus the margin an escape needs: the wall model
  never sees it, so the first escape that takes that side walks into it.

    from practice_world.commands import hazards
    hazards.configure(world, zones=[(1, 118, 50, 54)], damage_per_sec=150)
    hazards.block_side(world, (1, 118, 50, 54), "north")
    hazards.area(world.state).seconds_inside
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..areas import configure_area, hook

SIDES = ("west", "east", "north", "south")


@dataclass
class HazardArea:
    zones: list[tuple[int, int, int, int]] = field(default_factory=list)
    damage_per_sec: float = 0.0
    seconds_inside: float = 0.0
    stays: int = 0
    _frac: float = 0.0
    _was_inside: bool = False


def area(state) -> HazardArea:
    a = state.areas.get("hazards")
    if a is None:
        a = state.areas["hazards"] = HazardArea()
    return a


def configure(world, **fields) -> None:
    """Set fields of this area (zones, damage_per_sec)."""
    configure_area(world, area, "hazards", fields)


def inside(state, tile: tuple[int, int]) -> bool:
    x, y = tile
    return any(x0 <= x <= x1 and y0 <= y <= y1 for x0, x1, y0, y1 in area(state).zones)


def block_side(world, zone: tuple[int, int, int, int], side: str, depth: int = 3, reach: int = 10) -> list:
    """Blocks the way out of `zone` on `side`: a line of client-only objects `depth` tiles beyond
    that edge, running `reach` tiles past both ends of the edge. Returns the blocked tiles."""
    if side not in SIDES:
        raise ValueError(f"no side {side!r}")
    x0, x1, y0, y1 = zone
    if side in ("west", "east"):
        x = x0 - depth if side == "west" else x1 + depth
        tiles = [(x, y) for y in range(y0 - reach, y1 + reach + 1)]
    else:
        y = y0 - depth if side == "north" else y1 + depth
        tiles = [(x, y) for x in range(x0 - reach, x1 + reach + 1)]
    with world.lock:
        world.state.walls = set(world.state.walls) | set(tiles)
    return tiles


@hook("tick")
def hurt_inside(ctx, dt: float) -> None:
    s, a = ctx.state, area(ctx.state)
    now_inside = bool(a.zones) and s.in_world and inside(s, s.player.tile)
    if now_inside and not a._was_inside:
        a.stays += 1
    a._was_inside = now_inside
    if not now_inside:
        return
    a.seconds_inside += dt
    p = s.player
    if a.damage_per_sec <= 0 or p.hp <= 0:
        return
    a._frac += a.damage_per_sec * dt
    whole = int(a._frac)
    a._frac -= whole
    p.hp = max(0, p.hp - whole)
