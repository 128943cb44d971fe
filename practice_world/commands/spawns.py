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

A farm's clock is less tidy than one period: a species' return varies by up to its `spread` seconds
either way, a monster may roam `roam` tiles about its tile over open ground, and a scan may leave out
a live monster now and then (`scan_miss`, a chance per monster per snapshot), as the client's table
does while an entity is being re-sent:

    spawns.configure(world, spreads={"Reed Wolf": 4.0}, scan_miss=0.05)
    spawns.roam(world, -9, tiles=3, every=2.0, blocked={(161, 100)})
    spawns.area(world.state).missed             # (id, time) of every scan that left a live one out

A boss may have a life of its own: it stands, loses HP to the players fighting it (its HP line is
spoken every `line_every` s while the character sees it), dies with the game's death broadcast and
stands again `period` s later:

    spawns.add_boss_life(world, "Gorath the Drowned", tile=(170, 100), hp=6_000_000, life=120.0,
                         period=300.0, line_every=20.0, last_words="The tide takes me")

A boss is an entity by name; the lines the game speaks about it are built here:

    spawns.add_boss(world, "Gorath the Drowned", tile=(170, 100))
    world.push_speech(spawns.death_broadcast("Gorath the Drowned", "The tide takes me", "21:04"))
    world.push_speech(spawns.hp_percent_line("Gorath the Drowned", 85))    # "12 ; <Boss> ; 85%"
    world.push_speech(spawns.hp_line("Gorath the Drowned", 1200))          # "<Boss>, 1,200 HP"
    world.push_speech(spawns.target_line("Gorath the Drowned", 85, 14))    # the target key's answer
"""

from __future__ import annotations

import random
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
    roam: int = 0                       # tiles it may wander from its tile (Chebyshev) while it stands
    roam_every: float = 3.0             # seconds between its steps
    blocked: frozenset = frozenset()    # tiles its wandering never enters (the map's walls)
    next_step: float = 0.0


@dataclass
class BossLife:
    name: str
    tile: tuple[int, int]
    hp: int
    life: float                 # seconds from standing to its death at the players' hands
    period: float               # seconds from its death to its return
    line_every: float
    last_words: str
    map_id: int | None = None
    entity_id: int | None = None
    born_at: float | None = None
    due_at: float | None = None
    next_line: float = 0.0
    deaths: list[float] = field(default_factory=list)
    said: list[str] = field(default_factory=list)   # the lines the game spoke of it, in order


@dataclass
class SpawnArea:
    points: dict[int, SpawnPoint] = field(default_factory=dict)
    periods: dict[str, float] = field(default_factory=dict)   # seconds per species, death to respawn
    corpse_secs: float = 2.0
    kills: list[tuple[int, float]] = field(default_factory=list)      # (id, time of death)
    respawns: list[tuple[int, float]] = field(default_factory=list)   # (id, time it stood again)
    spreads: dict[str, float] = field(default_factory=dict)   # seconds either way, per species
    scan_miss: float = 0.0                                     # chance a live one is left out of a scan
    missed: list[tuple[int, float]] = field(default_factory=list)
    bosses: dict[str, BossLife] = field(default_factory=dict)
    rng: random.Random = field(default_factory=lambda: random.Random(71))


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
    spread = a.spreads.get(p.species, 0.0)
    period = a.periods.get(p.species, DEFAULT_PERIOD)
    p.due_at = now + max(0.1, period + (a.rng.uniform(-spread, spread) if spread > 0 else 0.0))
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


def roam(world, spawn_id: int, *, tiles: int, every: float = 3.0, blocked=frozenset()) -> None:
    """The monster wanders up to `tiles` off its tile while it stands, one step each `every` s, never
    onto a tile of `blocked`."""
    with world.lock:
        p = area(world.state).points[spawn_id]
        p.roam, p.roam_every, p.blocked = int(tiles), float(every), frozenset(map(tuple, blocked))
        p.next_step = clock.now() + p.roam_every


def _step(state, a: SpawnArea, p: SpawnPoint, now: float) -> None:
    e = state.entity(p.id)
    if e is None or e.hp <= 0 or now < p.next_step:
        return
    p.next_step = now + p.roam_every
    x, y = e.wx // TILE, e.wy // TILE
    steps = [(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))]
    steps = [t for t in steps if max(abs(t[0] - p.tile[0]), abs(t[1] - p.tile[1])) <= p.roam
             and t not in p.blocked]
    if steps:
        e.wx, e.wy = (c * TILE for c in a.rng.choice(steps))


def scan_misses(state) -> set[int]:
    """The live spawn-point monsters this one scan leaves out."""
    a = area(state)
    if a.scan_miss <= 0:
        return set()
    now = clock.now()
    out = set()
    for p in a.points.values():
        e = state.entity(p.id)
        if e is not None and e.hp > 0 and a.rng.random() < a.scan_miss:
            out.add(p.id)
            a.missed.append((p.id, now))
    return out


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


@hook("tick", idle=lambda state: not area(state).points and not area(state).bosses)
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
    for p in a.points.values():
        if p.roam > 0 and p.due_at is None:
            _step(s, a, p, now)
    for b in a.bosses.values():
        _boss_tick(ctx, b, now)


# --- Bosses -------------------------------------------------------------------------------------

def add_boss(world, name: str, tile: tuple[int, int], *, hp: int = 120000, spawn_id: int | None = None) -> Entity:
    return world.add_mob(name, tile=tile, hp=hp, id=spawn_id)


def add_boss_life(world, name: str, tile: tuple[int, int], *, hp: int, life: float, period: float,
                  line_every: float = 20.0, last_words: str = "Remember me", map_id: int | None = None) -> BossLife:
    with world.lock:
        b = BossLife(name, tuple(tile), int(hp), float(life), float(period), float(line_every), last_words, map_id)
        area(world.state).bosses[name] = b
        _boss_stands(world.state, b, clock.now())
        return b


def _boss_stands(state, b: BossLife, now: float) -> None:
    e = Entity(_free_boss_id(state), KIND_MONSTER, b.hp, b.tile[0] * TILE, b.tile[1] * TILE, b.name, b.hp,
               map_id=b.map_id)
    state.entities.append(e)
    b.entity_id, b.born_at, b.due_at, b.next_line = e.id, now, None, now


def _free_boss_id(state) -> int:
    """A monster's id, negative as the client numbers monsters, one no entity holds."""
    taken = {e.id for e in state.entities} | set(area(state).points)
    i = -9001
    while i in taken:
        i -= 1
    return i


def _boss_tick(ctx, b: BossLife, now: float) -> None:
    s = ctx.state
    if b.born_at is None:
        if b.due_at is not None and now >= b.due_at:
            _boss_stands(s, b, now)
        return
    e = s.entity(b.entity_id)
    if e is None:
        return
    left = 1.0 - (now - b.born_at) / b.life
    if left <= 0:
        s.entities = [x for x in s.entities if x.id != b.entity_id]
        b.born_at, b.entity_id, b.due_at = None, None, now + b.period
        b.deaths.append(now)
        _say(ctx, b, death_broadcast(b.name, b.last_words, _posted(now)))
        return
    e.hp = max(1, int(b.hp * left))
    if now >= b.next_line:
        b.next_line = now + b.line_every
        if any(x.id == e.id for x in s.in_view()):
            _say(ctx, b, hp_line(b.name, e.hp))


def _say(ctx, b: BossLife, line: str) -> None:
    b.said.append(line)
    ctx.speak(line)


def _posted(now: float) -> str:
    minutes = int(now // 60)
    return f"{(minutes // 60) % 24:02d}:{minutes % 60:02d}"


def death_broadcast(boss: str, last_words: str, posted: str, *, nearby: bool = False) -> str:
    return f"{'nearby ' if nearby else ''}broadcast ; {boss}: {last_words} {posted}"


def hp_percent_line(boss: str, percent: int) -> str:
    return f"12 ; {boss} ; {percent}%"


def hp_line(boss: str, hp: int) -> str:
    return f"{boss}, {hp:,} HP"


def target_line(name: str, percent: int, yards: int) -> str:
    return f"{name}; {percent} Health Percentage; {yards} Yard"
