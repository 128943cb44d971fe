"""Character care during a farm against the practice world's farm map: with the combat worker
fighting and the patrol walking, a character worn down below its threshold drinks (the world takes
the press), and its HP never reaches 0 while the bag holds potions."""

from __future__ import annotations

import pytest

from practice_world import clock
from practice_world.commands import farm
from practice_world.commands import health as hw
from health_flows import attack_once_watched, deaths, end_of_attack
from run_flows import UNTIL_STOPPED, WHOLE_LINE_PRINT, StopWhen, run_root

pytest_plugins = ["practice_fixtures"]

FARM = "Quarry"  # the practice farm map's region word
SETTINGS = """attack_skill_1_key = h
attack_skill_2_key = j
heal_key = 1
mp_key = 2
min_hp = 4000
min_mp = 100
"""


@pytest.fixture
def root(tmp_path, world):
    farm.setup(world)
    hw.configure(world, potion_cd=11.0, heal_hp=1500)
    # Faster than the farm's own wear, so the threshold is crossed within the first seconds.
    attack_once_watched(world, damage_per_sec=150)
    return run_root(tmp_path, world, SETTINGS)


def test_a_farming_character_drinks_below_its_threshold_and_stays_alive(run_py, root, world):
    bound = clock.real(120.0)   # two minutes of the game's time, in the script's real seconds: the bound only
    def drunk():
        return [t for t, taken in hw.presses_of(world, "red") if taken]
    stop = StopWhen(world, root, lambda: len(drunk()) >= 2, then=end_of_attack)
    r = stop.run(run_py, "import corvel\n" + WHOLE_LINE_PRINT + UNTIL_STOPPED + f"""
import time
corvel.start()
corvel.enable_regen()
corvel.keypress("e")
t = time.monotonic()
while not corvel.current_map() and time.monotonic() - t < 5:
    time.sleep(0.02)
corvel.enable_single_target_attack()
corvel.enable_mob_hunt({FARM!r})
lowest = [10**9]
def watch():
    hp = corvel.get_hp()
    if hp > 0:
        lowest[0] = min(lowest[0], hp)
    return stopped() or time.monotonic() - t >= {bound!r}
print("result", corvel.farm_patrol({FARM!r}, stop_when=watch, watchdog_min=3))
print("banks", corvel.health._hp_banks_used, "lowest", lowest[0])
print("count", corvel.get_potion_counts()["hp"])
corvel.stop()
""", timeout=240)
    assert "result stop_when" in r.stdout, r.stdout[-3000:]
    # At 150 HP a second from 5230 with a 4000 threshold: several drinks.
    assert len(drunk()) >= 2, r.stdout[-3000:]
    assert not deaths(world), r.stdout[-3000:]
    with world.lock:
        assert world.state.player.hp > 0
        stock = hw.area(world.state).red_stock
    # The count the engine keeps is the one the game's count lines said.
    assert f"count {stock}" in r.stdout
