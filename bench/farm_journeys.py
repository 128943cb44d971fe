"""Trips and deaths away from the farm, cut from the practice world's own record.

`Record` hooks the world's tick (every 0.05 game seconds) and keeps, on the world's clock: the map,
tile and life of the character each tick, every late menu answer the world queued (a line an area
holds in `_late` until its time: the counters' and storehouse's "overweight", a counter's late
confirmation) with the time it was first seen, and each death with whether the world's own
`die_every` timer made it (a planned death) or HP reached 0.

`cut` turns the record into journeys: a journey begins the tick the character stops standing alive
on the farm map (a death when it is dead then, a trip when it walked off alive, "trip, died"
when it died on the way) and ends the tick it
stands there alive again. Per journey:
- its game seconds, and the seconds of it the character stood alive on one tile longer than two
  steps' time (a walk leaves each tile after one step's);
- the game's own waits it had to make: the tiles walked (per tick the longer axis, both axes walk at
  once) at the world's walking speed, plus the late menu answers queued during it;
- the shortest walk it had to make: per map off the farm, from where it came onto the map through the
  tiles it stood on when each NPC menu opened to where it left (a search over the map's blocked tiles
  and its NPCs' tiles, a diagonal step as the world walks it: the x step first);
- the first kill after it began and after it was back, and the gap from the last kill before it to the
  first after it (what it cost the farm, the walks on the farm map to its gate and back included).
"""

from __future__ import annotations

import json
import threading
from collections import deque

from practice_world import maps
from practice_world.commands import death, npcs, spawns
from practice_world.world import KIND_NPC


class Record:
    def __init__(self, world, farm_map: int):
        self.world, self.farm_map = world, farm_map
        self.lock = threading.Lock()
        self.rows: list[tuple[float, int, tuple[int, int], bool]] = []   # (game time, map, tile, dead)
        self.answers: dict[tuple, float] = {}   # (area, due, line) -> game time first seen
        self.deaths: list[tuple[float, bool]] = []   # (game time, planned)
        self.menus: list[tuple[float, int, tuple[int, int]]] = []   # (game time, map, tile) of each NPC menu opened
        self.blocked: dict[int, set] = {}   # map -> its blocked tiles and NPC tiles, as first seen
        self._seen_deaths = self._seen_menus = None
        with open(maps.EXAMPLE_WALL_DIR / "map_sizes.json", encoding="utf-8") as f:
            self.sizes = {int(k): tuple(v[:2]) for k, v in json.load(f).items()}
        self.stopped = False
        world.on("tick", self._tick)

    def _tick(self, ctx, dt: float) -> None:
        if self.stopped:
            return
        from practice_world import clock
        s, now = ctx.state, clock.now()
        d = death.area(s)
        dead = d.menu_open or s.player.hp <= 0
        with self.lock:
            self.rows.append((now, s.map_id, tuple(s.player.tile), dead))
            for name, a in list(s.areas.items()):
                for due, line in list(getattr(a, "_late", None) or ()):
                    self.answers.setdefault((name, due, line), now)
            if self._seen_deaths is None:
                self._seen_deaths = len(d.died_at)
            for t in d.died_at[self._seen_deaths:]:
                # The world's timer clears the time alive just before it kills; HP 0 leaves it.
                self.deaths.append((t, d.die_every is not None and not d._alive_since))
            self._seen_deaths = len(d.died_at)
            opened = npcs.area(s).opened
            if self._seen_menus is None:
                self._seen_menus = len(opened)
            for _ in opened[self._seen_menus:]:
                self.menus.append((now, s.map_id, tuple(s.player.tile)))
            self._seen_menus = len(opened)
            if s.map_id not in self.blocked:
                self.blocked[s.map_id] = (set(s.walls) | {e.tile for e in s.in_view() if e.kind == KIND_NPC},
                                          self.sizes.get(s.map_id))

    def stop(self):
        """(rows, answers as (first seen, due) pairs, deaths, kill times, menus, blocked), the hook stood down."""
        with self.world.lock:
            self.stopped = True
            kills = sorted(t for _, t in spawns.area(self.world.state).kills)
        with self.lock:
            answers = sorted((seen, due) for (_, due, _), seen in self.answers.items())
            return list(self.rows), answers, list(self.deaths), kills, list(self.menus), dict(self.blocked)


def shortest_walk(blocked: set, a: tuple[int, int], b: tuple[int, int], size=None, limit: int = 4000):
    """Fewest steps from a to b: 8 neighbours, a diagonal only where its x step is open (the world steps
    the x axis first), inside the map's size (else the ground the blocked tiles and a, b span)."""
    if a == b:
        return 0
    if size:
        x0, x1, y0, y1 = 0, size[0] - 1, 0, size[1] - 1
    else:
        xs = [t[0] for t in blocked] + [a[0], b[0]]
        ys = [t[1] for t in blocked] + [a[1], b[1]]
        x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    seen, todo = {a: 0}, deque([a])
    while todo:
        x, y = here = todo.popleft()
        d = seen[here]
        if d >= limit:
            break
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                t = (x + dx, y + dy)
                if t in seen or not (x0 <= t[0] <= x1 and y0 <= t[1] <= y1):
                    continue
                if (t in blocked and t != b) or (dx and dy and (x + dx, y) in blocked):
                    continue
                if t == b:
                    return d + 1
                seen[t] = d + 1
                todo.append(t)
    return None


def needed_tiles(rows, menus, blocked, farm_map, start, end):
    """The shortest walk of a journey: per map it stood on off the farm, from its first tile there through
    each NPC menu's tile to its last tile there. None when a map's tiles are unknown or a leg has no way.
    `blocked`: map -> (its blocked tiles, its size or None)."""
    legs, cur = [], None
    for t, m, tile, dead in rows:
        if not (start <= t <= end) or dead:
            continue
        if m == farm_map:
            cur = None
            continue
        if cur is None or cur[0] != m:
            cur = [m, [tile]]
            legs.append(cur)
        cur[1].append(tile)
    total = 0
    for m, tiles in legs:
        first, last = tiles[0], tiles[-1]
        stops = [first] + [tile for t, mm, tile in menus if mm == m and start <= t <= end] + [last]
        if m not in blocked:
            return None
        for a, b in zip(stops, stops[1:]):
            d = shortest_walk(blocked[m][0], a, b, blocked[m][1])
            if d is None:
                return None
            total += d
    return total


def cut(rows, farm_map: int, start: float, end: float, speed: float, answers=(), kills=(), menus=(),
        blocked=None, until=None):
    """(share of [start, end] on the farm map alive, [journey dicts]) from the record's rows: the journeys
    that began in [start, end], each followed until it is back or the record ends at `until`."""
    until = end if until is None else max(until, end)
    rows = [r for r in rows if start <= r[0] <= until]
    alive_on_farm = [r[1] == farm_map and not r[3] for r in rows]
    farming = sum(min(b[0], end) - a[0] for a, b, ok in zip(rows, rows[1:], alive_on_farm) if ok and a[0] < end)
    out, cur = [], None
    for i in range(1, len(rows)):
        prev, row = rows[i - 1], rows[i]
        if cur is None:
            if row[0] > end:
                break
            if alive_on_farm[i - 1] and not alive_on_farm[i]:
                cur = {"start": row[0], "kind": "death" if row[3] else "trip", "tiles": 0.0,
                       "maps": [row[1]], "back": False, "standing": 0.0, "_stay": row[0]}
            continue
        moved = row[1] != prev[1] or row[2] != prev[2] or row[3] != prev[3]
        if moved:
            # A walk stays on each tile 1/speed seconds; a stay of twice that is standing still.
            if not prev[3] and speed > 0 and prev[0] - cur["_stay"] > 2.0 / speed:
                cur["standing"] += prev[0] - cur["_stay"]
            cur["_stay"] = row[0]
        if row[3] and cur["kind"] == "trip":
            cur["kind"] = "trip, died"     # left alive, died on the way
        if row[1] != prev[1]:
            cur["maps"].append(row[1])     # a crossing or a respawn moves it, it walks nothing
        elif not row[3] and not prev[3]:
            cur["tiles"] += max(abs(row[2][0] - prev[2][0]), abs(row[2][1] - prev[2][1]))
        if alive_on_farm[i]:
            cur.update(back=True, end=row[0])
            del cur["_stay"]
            out.append(cur)
            cur = None
    if cur is not None:
        cur["end"] = rows[-1][0]
        if not rows[-1][3] and speed > 0 and cur["end"] - cur["_stay"] > 2.0 / speed:
            cur["standing"] += cur["end"] - cur["_stay"]
        del cur["_stay"]
        out.append(cur)
    for j in out:
        j["seconds"] = j["end"] - j["start"]
        j["at"] = j["start"] - start
        j["walk"] = j["tiles"] / speed if speed > 0 else 0.0
        j["answers"] = sum(max(0.0, due - seen) for seen, due in answers if j["start"] <= seen <= j["end"])
        j["waits"] = j["walk"] + j["answers"]
        need = None if blocked is None else needed_tiles(rows, menus, blocked, farm_map, j["start"], j["end"])
        j["needed_tiles"] = need
        j["needed_waits"] = None if need is None or speed <= 0 else need / speed + j["answers"]
        after = [t for t in kills if t > j["start"]]
        j["first_kill"] = after[0] - j["start"] if after else None
        j["kill_after_back"] = next((t - j["end"] for t in after if t >= j["end"]), None) if j["back"] else None
        # What the journey cost the farm, the walks on the farm map to and from its gate included.
        before = [t for t in kills if t <= j["start"]]
        j["kill_gap"] = (j["end"] + j["kill_after_back"] - before[-1]
                         if before and j["kill_after_back"] is not None else None)
    return (farming / (end - start) if end > start else 0.0), out


def deaths_in(deaths, start: float, end: float) -> tuple[int, int]:
    """(planned, other) deaths in [start, end)."""
    inside = [planned for t, planned in deaths if start <= t < end]
    return sum(inside), len(inside) - sum(inside)
