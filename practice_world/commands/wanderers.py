"""Other players walking about: each goes round its loop of tiles, waypoint after waypoint, at a
steady pace, on its own map. They show up in the snapshot as any player does (positive id, kind 1),
so a name may well hold a word a shop NPC's name holds too ("Grocerina the Bold"); only the way they
move tells them from the NPCs, who stand still.

    from practice_world.commands import wanderers
    e = wanderers.add(world, "Grocerina the Bold", loop=[(80, 40), (92, 40), (92, 52), (80, 52)],
                      speed=4.0, map_id=12)
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

from ..world import KIND_PLAYER, TILE
from ..areas import area_state, hook


@dataclass
class Walker:
    entity_id: int
    loop: list[tuple[int, int]]
    speed: float                    # tiles per second
    next_point: int = 1


@dataclass
class WanderersArea:
    walkers: list[Walker] = field(default_factory=list)


def area(state) -> WanderersArea:
    return area_state(state, "wanderers", WanderersArea)


def add(world, name: str, loop: list[tuple[int, int]], speed: float = 4.0, map_id: int | None = None,
        hp: int = 5000):
    """A player at the loop's first tile, walking it round for as long as the world runs."""
    if len(loop) < 2:
        raise ValueError("a walker needs at least two waypoints")
    e = world.add_entity(name, KIND_PLAYER, tile=loop[0], hp=hp, map_id=map_id)
    with world.lock:
        area(world.state).walkers.append(Walker(e.id, [tuple(p) for p in loop], speed))
    return e


@hook("tick")
def walk_round(ctx, dt: float) -> None:
    for w in area(ctx.state).walkers:
        e = ctx.state.entity(w.entity_id)
        if e is None:
            continue
        budget = w.speed * dt * TILE
        while budget > 0:
            tx, ty = (c * TILE for c in w.loop[w.next_point])
            dx, dy = tx - e.wx, ty - e.wy
            dist = math.hypot(dx, dy)
            if dist <= budget:
                e.wx, e.wy = tx, ty
                budget -= dist
                w.next_point = (w.next_point + 1) % len(w.loop)
                if dist == 0:
                    break
            else:
                e.wx += round(dx * budget / dist)
                e.wy += round(dy * budget / dist)
                budget = 0
