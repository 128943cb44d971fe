"""A death in the city as the restock trip's way back sets out: the example farm script on the practice farm
runs low, its trip shops in the city, and the game kills the character as the patrol's way back arms the
radar there. The recovery's resume is then the one way back: one restock in the city at most, one walk to
the farm map, and the user hears "Back on the farm." once the character farms there again, where the way
back begun before the death walked on beside the resume's and nobody said the farm went on
(death_fixtures.py)."""

from __future__ import annotations

from death_fixtures import (CITY, QUARRY, Farm, fresh_root, killing_on_the_quarry_since, no_walking_key_reached_the_menu,
                            output, record, wait_until, world)  # noqa: F401  (the fixture)
from practice_world import clock
from practice_world import run_control as rc
from practice_world.commands import bag, counters, death, health, hotbar, storehouse

VK_V = 86          # the radar's key: the way back arms the radar on enemies before it walks
RED = "Large Red Potion"


def kill_as_the_way_back_arms_the_radar(w, died: list[float]) -> None:
    """The character falls at the first radar key in the city after the trip bound its potions."""
    def on_key(ctx, ev):
        s = ctx.state
        if (ev.down and ev.vk == VK_V and not died and s.map_id == CITY and hotbar.area(s).chords
                and not death.is_dead(s)):
            died.append(clock.now())
            death._die(ctx, "Quarry Mite")
    w.on("key", on_key)


class Entries:
    """Each time the character came onto a map: (game time, map id), and the shop counts at each tick."""

    def __init__(self, w):
        self.maps: list[tuple[float, int]] = []
        self.shops: list[tuple[float, int]] = []
        w.on("tick", self._tick)

    def _tick(self, ctx, *_):
        s = ctx.state
        if not self.maps or self.maps[-1][1] != s.map_id:
            self.maps.append((clock.now(), s.map_id))
        bought = len(storehouse.area(s).takes) + len(counters.area(s).orders)
        if not self.shops or self.shops[-1][1] != bought:
            self.shops.append((clock.now(), bought))


def test_a_death_as_the_trips_way_back_sets_out_walks_back_once_and_says_back_on_the_farm(tmp_path, world):
    health.set_stock(world, red=30, blue=60)   # below the example's restock_hp_min: a trip soon
    died: list[float] = []
    kill_as_the_way_back_arms_the_radar(world, died)
    seen = Entries(world)
    run = Farm(fresh_root(tmp_path, world), game_minutes=8.0)
    assert wait_until(lambda: record(world)["respawned_at"], 300, run), "the trip shopped and the way back set out"
    wait_until(lambda: killing_on_the_quarry_since(world, died[0]), 240, run)
    # Time for a second walk back, had one set out, to show itself in the log and on the world's record.
    wait_until(lambda: False, 20, run)
    run.stop()
    r = run.wait()
    said = rc.spoken(world)
    rec = record(world)
    assert len(rec["died_at"]) == 1 and len(rec["respawned_at"]) == 1, rec
    assert killing_on_the_quarry_since(world, died[0]), f"farming again after the death\n{seen.maps}\n{output(r)}"
    # The trip shopped before the death; the bag was full, so the resume bought nothing again.
    assert seen.shops[-1][1] == max(n for t, n in seen.shops if t <= died[0]), f"{seen.shops}\n{output(r)}"
    with world.lock:
        assert bag.total(world.state, RED) >= 45
    # One journey back to the farm map, the resume's, and one entry onto it since the death.
    after = r.stdout[r.stdout.find("character DIED"):]
    assert after.count("crossed into 102") == 1, output(r)
    assert [m for t, m in seen.maps if t > died[0]].count(QUARRY) == 1, seen.maps
    assert said.count("Back on the farm.") == 1, said
    assert not [s for s in said if s.startswith("Not back on the farm")], said
    no_walking_key_reached_the_menu(record(world))
    assert "Traceback" not in r.stderr, output(r)
