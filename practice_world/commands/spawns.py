"""Spawn points and bosses.

A spawn point holds one species under a fixed negative entity id, as the client numbers the
monsters of a map's spawn points. Killing its monster takes it out of the snapshot; after the
species' period it stands again on its tile (or `wander` tiles off it):

    spawns.add_spawn_point(world, -9, "Reed Wolf", tile=(160, 100))
    spawns.configure(world, periods={"Reed Wolf": 45.0})
    spawns.kill(world, -9)                      # gone now, back in 45 s of the world's clock
    spawns.respawn_now(world, -9)               # or at once
    spawns.kill_after_snaps(world, -9, 5)       # dies by itself once 5 snapshots were asked for

A boss is an entity by name; the lines the game speaks about it are built here:

    spawns.add_boss(world, "Gorath the Drowned", tile=(170, 100))
    world.push_speech(spawns.death_broadcast("Gorath the Drowned", "The tide takes me", "21:04"))
    world.push_speech(spawns.hp_percent_line("Gorath the Drowned", 85))    # "12 ; <Boss> ; 85%"
    world.push_speech(spawns.hp_line("Gorath the Drowned", 1200))          # "<Boss>, 1,200 HP"
    world.push_speech(spawns.target_line("Gorath the Drowned", 85, 14))    # the target key's answer
"""

from __future__ import annotations

import time
from dataclasses import dataclass, field

from ..world import KIND_MONSTER, TILE, Entity
from ..areas import area_state, configure_area, hook

DEFAULT_PERIOD = 30.0


@dataclass
class SpawnPoint:
    id: int
    species: str
    tile: tuple[int, int]
    hp: int = 300
    wander: tuple[int, int] = (0, 0)    # where the monster comes back, relative to the tile
    due_at: float | None = None         # time.monotonic() of the next respawn; None while it stands
    kill_after_snaps: int | None = None  # dies once the agent has been asked this many mobsnaps


@dataclass
class SpawnArea:
    points: dict[int, SpawnPoint] = field(default_factory=dict)
    periods: dict[str, float] = field(default_factory=dict)   # seconds per species
    kills: list[tuple[int, float]] = field(default_factory=list)


def area(state) -> SpawnArea:
    return area_state(state, "spawns", SpawnArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "spawns area", fields)


def _stand(state, p: SpawnPoint) -> None:
    state.entities = [e for e in state.entities if e.id != p.id]
    x, y = p.tile[0] + p.wander[0], p.tile[1] + p.wander[1]
    state.entities.append(Entity(p.id, KIND_MONSTER, p.hp, x * TILE, y * TILE, p.species, p.hp))
    p.due_at = None


def add_spawn_point(world, spawn_id: int, species: str, tile: tuple[int, int], *, hp: int = 300) -> SpawnPoint:
    if spawn_id >= 0:
        raise ValueError("spawn points carry negative ids")
    with world.lock:
        p = SpawnPoint(spawn_id, species, tuple(tile), hp)
        area(world.state).points[spawn_id] = p
        _stand(world.state, p)
        return p


def _kill(state, p: SpawnPoint, wander: tuple[int, int]) -> None:
    a = area(state)
    state.entities = [e for e in state.entities if e.id != p.id]
    p.wander = tuple(wander)
    p.due_at = time.monotonic() + a.periods.get(p.species, DEFAULT_PERIOD)
    p.kill_after_snaps = None
    a.kills.append((p.id, time.monotonic()))


def kill(world, spawn_id: int, *, wander: tuple[int, int] = (0, 0)) -> None:
    """The monster dies: out of the snapshot; it comes back after its species' period, `wander` off."""
    with world.lock:
        _kill(world.state, area(world.state).points[spawn_id], wander)


def kill_after_snaps(world, spawn_id: int, count: int, *, wander: tuple[int, int] = (0, 0)) -> None:
    """The monster dies by itself once the agent has been asked `count` mobsnaps in all, so a
    script running in another process sees it alive first."""
    with world.lock:
        p = area(world.state).points[spawn_id]
        p.kill_after_snaps = count
        p.wander = tuple(wander)


def respawn_now(world, spawn_id: int) -> None:
    with world.lock:
        _stand(world.state, area(world.state).points[spawn_id])


def standing(world, spawn_id: int) -> bool:
    with world.lock:
        return world.state.entity(spawn_id) is not None


@hook("tick")
def respawn_due(ctx, dt: float) -> None:
    a = area(ctx.state)
    now = time.monotonic()
    snaps = None
    for p in a.points.values():
        if p.due_at is not None and now >= p.due_at:
            _stand(ctx.state, p)
        elif p.due_at is None and p.kill_after_snaps is not None:
            if snaps is None:
                snaps = len(ctx.world.requests_for("mobsnap"))
            if snaps >= p.kill_after_snaps:
                _kill(ctx.state, p, p.wander)


# --- Bosses -------------------------------------------------------------------------------------

def add_boss(world, name: str, tile: tuple[int, int], *, hp: int = 120000, spawn_id: int | None = None) -> Entity:
    return world.add_mob(name, tile=tile, hp=hp, id=spawn_id)


def death_broadcast(boss: str, last_words: str, posted: str, *, nearby: bool = False) -> str:
    return f"{'nearby ' if nearby else ''}broadcast ; {boss}: {last_words} {posted}"


def hp_percent_line(boss: str, percent: int) -> str:
    return f"12 ; {boss} ; {percent}%"


def hp_line(boss: str, hp: int) -> str:
    return f"{boss}, {hp:,} HP"


def target_line(name: str, percent: int, yards: int) -> str:
    return f"{name}; {percent} Health Percentage; {yards} Yard"
