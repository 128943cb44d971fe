"""Trips and deaths away from the farm, cut from the practice world's own record.

`Record` hooks the world's tick (every 0.05 game seconds) and keeps, on the world's clock: the map,
tile and life of the character each tick, every late menu answer the world queued (a line an area
holds in `_late` until its time: the counters' and storehouse's "overweight", a counter's late
confirmation) with the time it was first seen, and each death with whether the world's own
`die_every` timer made it (a planned death) or HP reached 0.

`cut` turns the record into journeys: a journey begins the tick the character stops standing alive
on the farm map (a death when it is dead then, a trip when it walked off alive) and ends the tick it
stands there alive again. Per journey: its game seconds; the game's own waits it had to make, the
tiles walked (per tick the longer axis, both axes walk at once) at the world's walking speed plus the
late menu answers queued during it; and the first kill after it began.
"""

from __future__ import annotations

import threading

from practice_world.commands import death, spawns


class Record:
    def __init__(self, world, farm_map: int):
        self.world, self.farm_map = world, farm_map
        self.lock = threading.Lock()
        self.rows: list[tuple[float, int, tuple[int, int], bool]] = []   # (game time, map, tile, dead)
        self.answers: dict[tuple, float] = {}   # (area, due, line) -> game time first seen
        self.deaths: list[tuple[float, bool]] = []   # (game time, planned)
        self._seen_deaths = None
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

    def stop(self):
        """(rows, answers as (first seen, due) pairs, deaths, kill times), the hook stood down."""
        with self.world.lock:
            self.stopped = True
            kills = sorted(t for _, t in spawns.area(self.world.state).kills)
        with self.lock:
            answers = sorted((seen, due) for (_, due, _), seen in self.answers.items())
            return list(self.rows), answers, list(self.deaths), kills


def cut(rows, farm_map: int, start: float, end: float, speed: float, answers=(), kills=()):
    """(share of [start, end] on the farm map alive, [journey dicts]) from the record's rows."""
    rows = [r for r in rows if start <= r[0] <= end]
    alive_on_farm = [r[1] == farm_map and not r[3] for r in rows]
    farming = sum(b[0] - a[0] for a, b, ok in zip(rows, rows[1:], alive_on_farm) if ok)
    out, cur = [], None
    for i in range(1, len(rows)):
        prev, row = rows[i - 1], rows[i]
        if cur is None:
            if alive_on_farm[i - 1] and not alive_on_farm[i]:
                cur = {"start": row[0], "kind": "death" if row[3] else "trip", "tiles": 0.0,
                       "maps": [row[1]], "back": False}
            continue
        if row[1] != prev[1]:
            cur["maps"].append(row[1])     # a crossing or a respawn moves it, it walks nothing
        elif not row[3] and not prev[3]:
            cur["tiles"] += max(abs(row[2][0] - prev[2][0]), abs(row[2][1] - prev[2][1]))
        if alive_on_farm[i]:
            cur.update(back=True, end=row[0])
            out.append(cur)
            cur = None
    if cur is not None:
        cur["end"] = rows[-1][0]
        out.append(cur)
    for j in out:
        j["seconds"] = j["end"] - j["start"]
        j["at"] = j["start"] - start
        j["walk"] = j["tiles"] / speed if speed > 0 else 0.0
        j["answers"] = sum(max(0.0, due - seen) for seen, due in answers if j["start"] <= seen <= j["end"])
        j["waits"] = j["walk"] + j["answers"]
        after = [t for t in kills if t > j["start"]]
        j["first_kill"] = after[0] - j["start"] if after else None
        j["kill_after_back"] = next((t - j["end"] for t in after if t >= j["end"]), None) if j["back"] else None
    return (farming / (end - start) if end > start else 0.0), out


def deaths_in(deaths, start: float, end: float) -> tuple[int, int]:
    """(planned, other) deaths in [start, end)."""
    inside = [planned for t, planned in deaths if start <= t < end]
    return sum(inside), len(inside) - sum(inside)
