"""Game crashes in the middle of a restock trip on the far farm. One: the example farm runs low on potions on
the second Reed Marsh, sets out for the city, and on the first Reed Marsh the game's client closes; while
it is gone the character is killed where it stands, so the relaunch logs it in dead and it respawns in the
city. Judged from the world's record, tick by tick: the storehouse or the pharmacy is visited after the
respawn and before the character sets foot on the way back, and it enters the farm map again with at
least the minimum of red potions, where it used to walk the two maps back with what it had and turn round
for the city at once. Another: the client closes on the walk back from the city; that walk waits for the
game to be back and walks on to the farm, where it used to spend its crossing tries on walks refused
during the relaunch and tell the user it did not arrive."""

from __future__ import annotations

import pytest

from death_fixtures import Farm, fresh_root, output, sped_up_world, wait_until
from practice_world import client, clock, layouts, outage
from practice_world import run_control as rc
from practice_world.commands import bag, counters, death, health, login, spawns, storehouse, town

CITY, FIRST_MARSH, FAR_FARM = 12, 101, 103
RED = "Large Red Potion"
RED_MIN = 45        # examples/config.ini's restock_hp_min
POTIONS = 30        # below it: the farm sets out for the city at once
FAR_FARM_SETTINGS = {"farm_map": "Marsh", "farm_map_id": FAR_FARM, "city_exit_x": 3, "city_exit_y": 12,
                     "city_exit_dir": "left"}


@pytest.fixture
def far_world():
    with sped_up_world() as w:
        layouts.apply(w, "far", start="farm")
        town.setup(w)
        health.set_stock(w, red=POTIONS, blue=POTIONS)
        login.configure(w, characters=[("Ranger01", 45, "2026-01-02")])
        yield w


class Ticks:
    """The world's state at every tick where it changed: (game time, map, dead, storehouse takes,
    pharmacy orders, red potions in the bag, kills)."""

    def __init__(self, w):
        self.rows: list[tuple] = []
        w.on("tick", self._tick)

    def _tick(self, ctx, *_):
        s = ctx.state
        row = (s.map_id, death.is_dead(s), len(storehouse.area(s).takes), len(counters.area(s).orders),
               bag.total(s, RED), len(spawns.area(s).kills))
        if not self.rows or self.rows[-1][1:] != row:
            self.rows.append((clock.now(),) + row)

    def first(self, pred, after: float = float("-inf")):
        return next((r for r in list(self.rows) if r[0] > after and pred(r)), None)

    def kills_on(self, map_id: int, after: float) -> int:
        """Kills counted while the character stood on `map_id` after `after`."""
        rows = [r for r in list(self.rows) if r[0] > after]
        return sum(b[6] - a[6] for a, b in zip(rows, rows[1:]) if a[1] == map_id and b[1] == map_id)


def on_map(w, map_id: int) -> bool:
    with w.lock:
        return w.state.map_id == map_id


def relaunching_far_farm(w, tmp_path) -> tuple[Ticks, Farm]:
    """The example farm on the far farm with relaunch on, its client's settings as a user has them."""
    ticks = Ticks(w)
    root = fresh_root(tmp_path, w, auto_restart="true", game_exe=client.GAME_PATH.replace("\\", "/"),
                      restart_nvda_on_recovery="false", login_boot_wait="5", **FAR_FARM_SETTINGS)
    return ticks, Farm(root, game_minutes=16.0)


def close_the_client_on_the_first_marsh(w, tmp_path) -> tuple[Ticks, Farm]:
    """The far farm's client closed once the trip to the city stands on the first Reed Marsh."""
    ticks, run = relaunching_far_farm(w, tmp_path)
    assert wait_until(lambda: on_map(w, FIRST_MARSH), 400, run), f"the trip set out for the city\n{ticks.rows}"
    outage.game_gone(w)
    return ticks, run


def back_on_the_farm_after(w, ticks: Ticks, run: Farm, crashed: float, within: float):
    """Once the client was started again: waits for the farm map and kills on it, ends the run, asserts
    both and one client start; (the row that entered the farm map, the run's result, the rows)."""
    assert wait_until(lambda: client.starts(w), 120, run), f"the client was started again\n{ticks.rows}"
    home = wait_until(lambda: ticks.first(lambda r: r[1] == FAR_FARM, crashed), within, run)
    entered = ticks.first(lambda r: r[1] == FAR_FARM, crashed)
    killing = home and wait_until(lambda: ticks.kills_on(FAR_FARM, entered[0]) > 0, 240, run)
    run.stop()
    r = run.wait()
    rows = "\n".join(map(str, ticks.rows))
    assert home, f"back on the farm map after the relaunch\n{rows}\n{output(r)}"
    assert killing, f"kills on the farm map after the relaunch\n{rows}\n{output(r)}"
    assert len(client.starts(w)) == 1, f"the client was started again once, no second relaunch\n{rows}\n{output(r)}"
    return entered, r, rows


def test_after_a_crash_on_the_way_to_town_and_a_death_meanwhile_the_farm_restocks_before_it_walks_back(
        far_world, tmp_path):
    w = far_world
    ticks, run = close_the_client_on_the_first_marsh(w, tmp_path)
    death.kill(w, "Marsh Lurker")              # the character left standing while the client is down
    crashed = clock.now()
    # Respawned in the city, then back on the farm map: the run's walk back has ended.
    assert wait_until(lambda: ticks.first(lambda r: r[1] == CITY and not r[2], crashed), 240, run), ticks.rows
    respawned = ticks.first(lambda r: r[1] == CITY and not r[2], crashed)[0]
    home = wait_until(lambda: ticks.first(lambda r: r[1] == FAR_FARM, respawned), 360, run)
    run.stop()
    r = run.wait()
    rows = "\n".join(map(str, ticks.rows))
    assert len(client.starts(w)) == 1, f"the client was started again once\n{rows}\n{output(r)}"
    assert home, f"the walk back reached the farm map\n{rows}\n{output(r)}"
    at_respawn = ticks.first(lambda r: r[0] >= respawned)
    shopped = ticks.first(lambda r: r[3] + r[4] > at_respawn[3] + at_respawn[4], respawned)
    set_off = ticks.first(lambda r: r[1] != CITY, respawned)
    assert shopped and shopped[0] < set_off[0], \
        f"the storehouse or the pharmacy before the walk back (respawn at {respawned:.1f})\n{rows}\n{output(r)}"
    entered = ticks.first(lambda r: r[1] == FAR_FARM, respawned)
    assert entered[5] >= RED_MIN, f"back on the farm map with {entered[5]} red potions\n{rows}\n{output(r)}"
    assert "Traceback" not in r.stderr, output(r)


def test_a_relaunch_that_logs_in_on_a_map_of_the_farms_name_takes_the_way_back_from_there(far_world, tmp_path):
    w = far_world
    ticks, run = close_the_client_on_the_first_marsh(w, tmp_path)  # the character stays alive there
    crashed = clock.now()
    # The way back from the first Reed Marsh: the city's shops, then the farm map, then kills on it.
    entered, r, rows = back_on_the_farm_after(w, ticks, run, crashed, 360)
    at_crash = [r for r in ticks.rows if r[0] <= crashed][-1]
    shopped = ticks.first(lambda r: r[3] + r[4] > at_crash[3] + at_crash[4], crashed)
    assert shopped and shopped[0] < entered[0], \
        f"the storehouse or the pharmacy after the crash, before the farm map\n{rows}\n{output(r)}"
    assert ticks.first(lambda r: r[1] == CITY, crashed), f"the city reached from the first Reed Marsh\n{rows}"
    assert "Traceback" not in r.stderr, output(r)


NOT_BACK = "Not back on the farm."


def test_a_crash_on_the_walk_back_from_the_city_waits_for_the_game_and_walks_on_to_the_farm(far_world, tmp_path):
    w = far_world
    ticks, run = relaunching_far_farm(w, tmp_path)
    in_city = lambda: ticks.first(lambda r: r[1] == CITY)  # noqa: E731
    assert wait_until(in_city, 400, run), f"the trip reached the city\n{ticks.rows}"
    on_the_way_back = lambda: ticks.first(lambda r: r[1] == FIRST_MARSH, in_city()[0])  # noqa: E731
    assert wait_until(on_the_way_back, 300, run), f"the walk back set out from the city\n{ticks.rows}"
    with w.lock:
        said_before = len(w.desktop.spoken)
    outage.game_gone(w)                        # mid-crossing of the first Reed Marsh
    crashed = clock.now()
    _, r, rows = back_on_the_farm_after(w, ticks, run, crashed, 300)
    said = rc.spoken(w)[said_before:]
    assert not ticks.first(lambda r: r[1] == CITY, crashed), f"walked on from where it stood\n{rows}"
    assert not [s for s in said if s.startswith(NOT_BACK)], f"the walk back was said not to arrive: {said}"
    assert "Traceback" not in r.stderr, output(r)
