"""Death and the way back, as a user meets them: the example farm script, armed with its own resume, on the
practice farm, where the game kills the character, once or again on the way back (death_fixtures.py).
Each flow ends the farm once the world's record shows what it checks."""

from __future__ import annotations

import pytest

from death_fixtures import (Farm, fresh_root, killing_on_the_quarry_since, no_walking_key_reached_the_menu,
                            on_the_quarry, output, record, wait_until, world)  # noqa: F401  (the fixture)
from practice_world import clock
from practice_world import run_control as rc
from practice_world.commands import death


@pytest.mark.parametrize("world", [False, True], indirect=True, ids=["fixed periods", "the farm's own spawn clock"])
def test_a_plain_farm_that_dies_respawns_walks_back_and_kills_again(tmp_path, world):
    run = Farm(fresh_root(tmp_path, world), game_minutes=5.0)
    assert wait_until(lambda: record(world)["kills"], 150, run), "the farm killed before the death"
    death.kill(world, "Quarry Mite")
    assert wait_until(lambda: record(world)["respawned_at"], 60, run), "respawned in the city"
    assert wait_until(lambda: on_the_quarry(world), 90, run), "walked back to the farm map"
    back = clock.now()
    assert wait_until(lambda: any(t > back for t in record(world)["kills"]), 120, run), "killing again"
    run.stop()
    r = run.wait()
    assert r.returncode == 0, output(r)
    rec = record(world)
    assert len(rec["died_at"]) == 1 and len(rec["respawned_at"]) == 1
    no_walking_key_reached_the_menu(rec)
    assert "arming the farm again and walking back to the farm map" in r.stdout, output(r)


def test_a_second_death_on_the_way_back_is_respawned_at_once_and_no_alarm_is_raised(tmp_path, world):
    run = Farm(fresh_root(tmp_path, world), game_minutes=4.0)
    assert wait_until(lambda: record(world)["kills"], 150, run), "the farm killed before the death"
    death.kill(world, "Quarry Mite")
    assert wait_until(lambda: record(world)["respawned_at"], 60, run), "respawned in the city"
    with world.lock:
        start = world.state.player.tile
    # Dead again while the resume walks the city toward its gate.
    assert wait_until(lambda: world.state.player.tile != start, 30, run), "the resume walks back"
    death.kill(world, "Bog Lurker")
    assert wait_until(lambda: len(record(world)["respawned_at"]) == 2, 60, run), "the second death is respawned"
    rec = record(world)
    # The respawn script's own time: its menu search, the box and the map's load, not a walk's time-outs.
    assert rec["respawned_at"][1] - rec["died_at"][1] < 30.0, rec
    # The farm runs on until it farms again (an alarm is raised, if at all, while it is not back).
    wait_until(lambda: killing_on_the_quarry_since(world, rec["respawned_at"][1]), 240, run)
    run.stop()
    r = run.wait()
    said = rc.spoken(world)
    no_walking_key_reached_the_menu(record(world))
    assert "Died again on the way back. Resurrecting." in said, said
    assert not [s for s in said if "stopped moving your character" in s or "Restarting the game" in s
                or "Manual login needed" in s], said
    assert "Traceback" not in r.stderr, output(r)
