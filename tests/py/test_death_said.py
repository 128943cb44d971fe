"""A dead character is said, however the death shows: one that already lay dead when the run started
(the respawn menu up, no kill line for the engine to hear) is said and, with the example farm's death
recovery armed, respawned, and the farm farms; a travel script without auto-resurrect whose character
dies on the way hears that it is dead, not that something is open, and the death is counted. Judged
from the world's record of deaths, respawns, kills and what the user heard."""

from __future__ import annotations

import threading

import death_fixtures
from practice_world import clock
from practice_world import run_control as rc
from practice_world.commands import death, town
from practice_world.maps import enter_map, load_maps
from run_flows import WHOLE_LINE_PRINT, map_root_at

DEAD = "The character is dead."
OPEN = "Something is open and I cannot close it."
world = death_fixtures.world


def test_a_farm_started_on_a_dead_character_says_so_respawns_it_and_farms(tmp_path, world):
    death.kill(world, "Quarry Mite")            # before the engine is there: it hears no kill line
    run = death_fixtures.Farm(death_fixtures.fresh_root(tmp_path, world), game_minutes=5.0)
    wait_until = death_fixtures.wait_until
    assert wait_until(lambda: DEAD in rc.spoken(world), 60, run), "the dead character was never said"
    assert wait_until(lambda: death_fixtures.record(world)["respawned_at"], 90, run), "not respawned"
    assert wait_until(lambda: death_fixtures.on_the_quarry(world), 90, run), "walked back to the farm map"
    back = clock.now()
    assert wait_until(lambda: any(t > back for t in death_fixtures.record(world)["kills"]), 120, run), \
        "killing again"
    run.stop()
    r = run.wait()
    assert r.returncode == 0, death_fixtures.output(r)
    said = rc.spoken(world)
    assert said.count(DEAD) == 1, said
    assert OPEN not in said
    assert len(death_fixtures.record(world)["respawned_at"]) == 1


TRAVEL = WHOLE_LINE_PRINT + """
import corvel
corvel.start()
print("first walk", corvel.travel_to("Brightwater", timeout_per_hop=120.0, retries=0))
print("second walk", corvel.travel_to("Brightwater", timeout_per_hop=30.0, retries=0))
corvel.stop()
"""


def test_a_travel_script_whose_character_dies_on_the_way_hears_it_and_counts_it(run_py, tmp_path):
    w = death_fixtures.World()
    w.start(port=0)
    try:
        town.setup(w)
        enter_map(w, load_maps()[death_fixtures.QUARRY], tile=(56, 58))
        root = map_root_at(tmp_path, w, "[general]\nlog_level = normal\n")
        (tmp_path / "scripts").mkdir(exist_ok=True)

        def kill_on_the_way():
            if w.wait_until(lambda: w.state.player.tile != (56, 58), clock.real(120)):
                death.kill(w, "Quarry Mite")

        t = threading.Thread(target=kill_on_the_way, daemon=True)
        t.start()
        r = run_py.ok(TRAVEL, root=root, timeout=300)
        t.join(5)
        said = rc.spoken(w)
        assert death.area(w.state).deaths == ["Quarry Mite"], "the world killed the character on the way"
        assert "first walk False" in r.stdout and "second walk False" in r.stdout, r.stdout[-4000:]
        assert said.count(DEAD) == 1, said
        assert OPEN not in said
        assert "Run over after" in r.stdout and ": 0 kills, 1 death, 0 restock trips." in r.stdout, r.stdout[-3000:]
    finally:
        w.stop()
    assert not w.errors, w.errors
