"""Spawn points and bosses.

A spawn point holds one species under a fixed negative entity id, as the client numbers the
monsters of a map's spawn points, on one map (`map_id`; None: whatever map the character is on).
Its monster dies when its HP reaches 0, by a fight or otherwise: it lies as a corpse (HP 0, still in
the snapshot) for `corpse_secs`, then leaves the snapshot, and it stands again on its tile (or
`wander` tiles off it) the species' period after its death:

    spawns.add_spawn_point(world, -9, "Reed Wolf", tile=(160, 100))
    spawns.configure(world, periods={"Reed Wolf": 45.0}, corpse_secs=2.0)
    spawns.kill(world, -9)                      # gone now (no corpse), back in 45 s of the world's clock
    spawns.respawn_now(world, -9)               # or at once
    spawns.kill_after_snaps(world, -9, 5)       # dies by itself once 5 snapshots were asked for
    spawns.area(world.state).kills              # (id, time) of every death
    spawns.area(world.state).respawns           # (id, time) of every monster that stood again

A boss is an entity by name; the lines the game speaks about it are built here:

    spawns.add_boss(world, "Gorath the Drowned", tile=(170, 100))
    world.push_speech(spawns.death_broadcast("Gorath the Drowned", "The tide takes me", "21:04"))
    world.push_speech(spawns.hp_percent_line("Gorath the Drowned", 85))    # "12 ; <Boss> ; 85%"
    world.push_speech(spawns.hp_line("Gorath the Drowned", 1200))          # "<Boss>, 1,200 HP"
    world.push_speech(spawns.target_line("Gorath the Drowned", 85, 14))    # the target key's answer
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..world import KIND_MONSTER, TILE, Entity
from ..areas import area_state, configure_area, hook

DEFAULT_PERIOD = 30.0


@dataclass
class SpawnPoint:
    id: int
    species: str
    tile: tuple[int, int]
    hp: int = 300
    map_id: int | None = None           # the map it is on; None: whatever map the character is on
    wander: tuple[int, int] = (0, 0)    # where the monster comes back, relative to the tile
    due_at: float | None = None         # the next respawn, on the world's clock; None while it stands
    corpse_until: float | None = None   # the corpse of its last death leaves the snapshot then
    kill_after_snaps: int | None = None  # dies once the agent has been asked this many mobsnaps


@dataclass
class SpawnArea:
    points: dict[int, SpawnPoint] = field(default_factory=dict)
    periods: dict[str, float] = field(default_factory=dict)   # seconds per species, death to respawn
    corpse_secs: float = 2.0
    kills: list[tuple[int, float]] = field(default_factory=list)      # (id, time of death)
    respawns: list[tuple[int, float]] = field(default_factory=list)   # (id, time it stood again)


def area(state) -> SpawnArea:
    return area_state(state, "spawns", SpawnArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "spawns area", fields)


def is_spawn_monster(state, entity_id: int) -> bool:
    """Whether this entity's life (its corpse and its return) is a spawn point's to run."""
    return entity_id in area(state).points


def _remove(state, spawn_id: int) -> None:
    state.entities = [e for e in state.entities if e.id != spawn_id]


def _stand(state, p: SpawnPoint) -> None:
    _remove(state, p.id)
    x, y = p.tile[0] + p.wander[0], p.tile[1] + p.wander[1]
    state.entities.append(Entity(p.id, KIND_MONSTER, p.hp, x * TILE, y * TILE, p.species, p.hp,
                                 map_id=p.map_id))
    p.due_at = p.corpse_until = None


def add_spawn_point(world, spawn_id: int, species: str, tile: tuple[int, int], *, hp: int = 300,
                    map_id: int | None = None) -> SpawnPoint:
    if spawn_id >= 0:
        raise ValueError("spawn points carry negative ids")
    with world.lock:
        p = SpawnPoint(spawn_id, species, tuple(tile), hp, map_id)
        area(world.state).points[spawn_id] = p
        _stand(world.state, p)
        return p


def _died(state, p: SpawnPoint, now: float, corpse: bool) -> None:
    """The point's monster died now: its return falls due one period from now."""
    a = area(state)
    p.due_at = now + a.periods.get(p.species, DEFAULT_PERIOD)
    p.corpse_until = now + a.corpse_secs if corpse else None
    p.kill_after_snaps = None
    a.kills.append((p.id, now))
    if not corpse:
        _remove(state, p.id)


def kill(world, spawn_id: int, *, wander: tuple[int, int] = (0, 0)) -> None:
    """The monster dies and leaves at once (no corpse); it comes back after its species' period,
    `wander` off its tile."""
    with world.lock:
        p = area(world.state).points[spawn_id]
        p.wander = tuple(wander)
        _died(world.state, p, clock.now(), corpse=False)


def kill_after_snaps(world, spawn_id: int, count: int, *, wander: tuple[int, int] = (0, 0)) -> None:
    """The monster dies by itself once the agent has been asked `count` mobsnaps in all, so a
    script running in another process sees it alive first."""
    with world.lock:
        p = area(world.state).points[spawn_id]
        p.kill_after_snaps = count
        p.wander = tuple(wander)


def respawn_now(world, spawn_id: int) -> None:
    with world.lock:
        p = area(world.state).points[spawn_id]
        back = p.due_at is not None
        _stand(world.state, p)
        if back:
            area(world.state).respawns.append((p.id, clock.now()))


def standing(world, spawn_id: int) -> bool:
    with world.lock:
        e = world.state.entity(spawn_id)
        return e is not None and e.hp > 0


def respawns_between(world, start: float, end: float) -> int:
    """How many spawn-point monsters stood again in [start, end) of the world's clock."""
    with world.lock:
        return sum(1 for _, t in area(world.state).respawns if start <= t < end)


@hook("tick")
def spawn_points_live(ctx, dt: float) -> None:
    s, a = ctx.state, area(ctx.state)
    now = clock.now()
    snaps = None
    for p in a.points.values():
        if p.due_at is None:
            e = s.entity(p.id)
            if e is not None and e.hp <= 0:
                _died(s, p, now, corpse=True)
            elif p.kill_after_snaps is not None:
                if snaps is None:
                    snaps = len(ctx.world.requests_for("mobsnap"))
                if snaps >= p.kill_after_snaps:
                    _died(s, p, now, corpse=False)
            continue
        if p.corpse_until is not None and now >= p.corpse_until:
            p.corpse_until = None
            _remove(s, p.id)
        if now >= p.due_at:
            _stand(s, p)
            a.respawns.append((p.id, now))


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
