"""A used session budget ends a real run against the practice world over loopback TCP, each run in a
fresh process: the farm patrol finds the public-area floor passed (the character panel said 1 h 5 min
30 s left, the floor is 1.083 h: half a minute of farming), and the ride home mounts the fusion
beast, walks from Reed Marsh (101) through its west gate into Brightwater (12) over the example map
data, pauses the experience card, says "Session finished." and ends the script with exit code 0. A
gate that does not open leaves the character out: the warning names where it stands, the run's final
statistics line carries the note, and the script still ends with exit code 0.
"""

from __future__ import annotations

import re

import pytest

from practice_world import run_control as rc
from practice_world.commands import bag, char_panel, fusion_panel, pets, travel
from practice_world.maps import enter_map, load_maps
from practice_world.world import TILE
from run_flows import START_AND_LOCATE, WHOLE_LINE_PRINT, map_root_at

pytest_plugins = ["practice_fixtures"]

MAPS = load_maps()
BEAST = "Bluish White Horse\u2014Cloud"
SETTINGS = """
[general]
log_level = normal
[session]
restock_npc_map = Brightwater
farm_public_stop_when_left = 1.083
fusion_beast_name = Bluish White Horse
fusion_panel_timeout = 2.0
use_xp_card = true
"""

# Starts a run on the farm map, lets one panel walk hear the public-area row, then farms.
SCRIPT = START_AND_LOCATE + """
from corvel import actions
print("on", corvel.current_map(), corvel.current_position())
print("panel", actions.fusion_status())
corvel.farm_patrol(corvel.current_map())
print("the patrol returned")
"""


@pytest.fixture
def farm(tmp_path, world):
    root = tmp_path / "root"
    (root / "scripts").mkdir(parents=True)
    map_root_at(root, world, SETTINGS)
    enter_map(world, MAPS[101], tile=(20, 57))
    char_panel.configure(world, rows=["{equipment}", "{xp card}", "{public time}", "load 120/200"])
    pets.configure(world, fusion=96.0, out=False)
    bag.configure(world, always_open=True, main="items")   # the bag bar, whose tabs hold the beasts
    fusion_panel.configure(world, riding=None, beasts=[BEAST], public_left=3930.0, city_map="Brightwater",
                           card="running")
    return root


def finish(run_py, root) -> str:
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + SCRIPT, root=root, timeout=150)  # asserts exit code 0
    return r.stdout + r.stderr


def final_line(out: str) -> str:
    finals = [line for line in out.splitlines() if "[stats]" in line and "FINAL \u2014 up " in line]
    assert len(finals) == 1, out
    return finals[0]


def after(words: list[str], first: str, then: str) -> bool:
    return first in words and then in words[words.index(first) + 1:]


def test_a_used_budget_rides_home_over_the_gate_and_ends_the_script_with_code_zero(run_py, farm, world):
    out = finish(run_py, farm)
    assert "the patrol returned" not in out
    assert ("[public]  FARMING TIME OVER \u2014 the public-area drop time is down to 1.08h, at or below the 1.083h "
            "floor you set. Riding to the city and stopping the script.") in out, out
    assert "[public]  waited 0s for combat to settle before mounting" in out
    assert "[public]  riding home to 'Brightwater' (from the config)" in out
    assert "COULD NOT GET HOME" not in out
    with world.lock:
        assert world.state.map_id == 12
        assert [(c[0], c[1]) for c in travel.area(world.state).crossings] == [(101, 12)]
        assert fusion_panel.area(world.state).riding == BEAST     # mounted before the walk
        assert fusion_panel.area(world.state).card == "paused"
    words = rc.spoken(world)
    assert after(words, "Farming time is over. Going to the city and stopping.", "Session finished."), words
    assert "Session finished, but not in the city." not in words
    final = final_line(out)
    assert " | ended: public-area timer \u2014 the public-area drop time is down to " in final
    assert "RIDE HOME FAILED" not in final


def test_a_gate_that_does_not_open_leaves_the_note_and_the_warning_and_still_exits_cleanly(run_py, farm, world):
    travel.configure(world, closed={(101, 12)})
    out = finish(run_py, farm)
    assert "[atlas]  hop toward map 12 failed" in out
    with world.lock:
        assert world.state.map_id == 101
        x, y = world.state.player.wx // TILE, world.state.player.wy // TILE
    warning = next(line for line in out.splitlines() if "[public]  COULD NOT GET HOME" in line)
    m = re.search(r"still out( at \((\d+),(\d+)\) on 'Reed Marsh'), with combat switched off\. Move it somewhere "
                  r"safe when you can\.$", warning)
    assert m, warning
    # Where the engine last knew the character to stand: by the closed gate, not where it started.
    assert abs(int(m.group(2)) - x) <= 2 and abs(int(m.group(3)) - y) <= 2, (warning, x, y)
    assert int(m.group(2)) < 10
    final = final_line(out)
    assert " | BUT THE RIDE HOME FAILED \u2014 stopped" + m.group(1) + " |" in final + " |", final
    words = rc.spoken(world)
    assert after(words, "Warning. The session is over, but I could not get back to the city. Your character is "
                        "still out in the field with combat off. Please move it.",
                 "Session finished, but not in the city."), words
    assert "Session finished." not in words
