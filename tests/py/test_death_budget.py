"""A used farming budget as a user meets it: the example farm script on the practice farm rides home to the
city and ends, or first farms on to its next kill (death_fixtures.py)."""

from __future__ import annotations

import time

from death_fixtures import CITY, Farm, fresh_root, output, record, world  # noqa: F401  (the fixture)
from practice_world import clock
from practice_world import run_control as rc
from practice_world.commands import spawns


def test_a_used_budget_rides_home_to_the_city_says_so_and_ends_cleanly(tmp_path, world):
    run = Farm(fresh_root(tmp_path, world, farm_stop_after_hours="0.01"), game_minutes=6.0)
    r = run.wait()
    said = rc.spoken(world)
    assert "Farming time budget is used. Going to the city and stopping." in said, output(r)
    assert "Session finished." in said, said
    assert "I do not know which city to return to." not in " ".join(said)
    with world.lock:
        assert world.state.map_id == CITY, f"ended on map {world.state.map_id}"
    assert r.returncode == 0, output(r)


def test_a_budget_used_with_no_recent_kill_waits_for_the_next_kill_before_riding_home(tmp_path, world):
    # Nothing stands on the farm: when the 36 s budget is used, no kill lies within the last three
    # minutes, so the session farms on for the next kill instead of leaving the fight it may be in.
    with world.lock:
        points = dict(spawns.area(world.state).points)
    spawns.configure(world, periods={p.species: 1e9 for p in points.values()})
    for sid in points:
        spawns.kill(world, sid)
    start = clock.now()
    run = Farm(fresh_root(tmp_path, world, farm_stop_after_hours="0.01"), game_minutes=6.0)
    # Well past the budget (36 s of farming) and no kill yet: the session is still farming.
    while clock.now() - start < 120.0 and run.running():
        time.sleep(0.1)
    assert run.running(), output(run.wait())
    assert "Farming time budget is used. Going to the city and stopping." not in rc.spoken(world)
    for sid in points:
        spawns.respawn_now(world, sid)
    back = clock.now()
    r = run.wait()
    said = rc.spoken(world)
    kills = [t for t in record(world)["kills"] if t >= back]
    assert kills, output(r)
    assert "Farming time budget is used. Going to the city and stopping." in said, output(r)
    with world.lock:
        assert world.state.map_id == CITY, f"ended on map {world.state.map_id}"
    assert r.returncode == 0, output(r)

