"""The health thread against the practice world: drinking under damage within the potion cooldown,
one loop after quick stop/start rounds, and the spoken alarm of a character out of potions. Each
flow runs in a fresh process (a run loads the root's settings)."""

from __future__ import annotations

import pytest

import corvel
from health_flows import attack_once_watched, deaths, end_of_attack
from run_flows import UNTIL_STOPPED, WHOLE_LINE_PRINT, StopWhen, run_root
from practice_world import run_control as rc
from practice_world.commands import health as hw

pytest_plugins = ["practice_fixtures"]

HEALTH_SETTINGS = """[health]
min_hp = 4000
min_mp = 100
regen_timeout = 0.5
hp_potion_cd = {cd}
mp_potion_cd = {cd}
emergency_heal_cd = {cd}
heal_retry = {retry}
heal_retry_critical = {retry}
"""


def run(run_py, root, code):
    return run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + code, root=root)


def health_root(tmp_path, world, cd=2.0, retry=0.5):
    return run_root(tmp_path, world, extra=HEALTH_SETTINGS.format(cd=cd, retry=retry))


def test_the_module_and_the_script_api_names():
    assert corvel.start_health_monitor is corvel.health.start
    assert corvel.stop_health_monitor is corvel.health.stop
    for name in ("enable_regen", "disable_regen", "get_hp", "get_mp", "enable_pet_food"):
        assert getattr(corvel, name) is getattr(corvel.health, name)
        assert name in corvel.__all__


def test_switches_only_write_their_flag(run_py, tmp_path):
    r = run_py.ok("""
import corvel
before = set(corvel._base.thread_names())
corvel.enable_regen(); corvel.enable_regen()
print(corvel.health._regen_enabled, set(corvel._base.thread_names()) == before)
corvel.disable_regen(); corvel.disable_regen()
print(corvel.health._regen_enabled, corvel.get_hp(), corvel.health.hp_reading())
""")
    assert r.stdout.splitlines() == ["True True", "False 0 (0, 1000000000.0)"]


def test_under_damage_the_character_drinks_no_faster_than_the_family_cooldown(run_py, tmp_path, world):
    # The game's cooldown a little under the system's, so a press that arrives late never lands early.
    hw.configure(world, potion_cd=1.9, heal_hp=1200)
    attack_once_watched(world, damage_per_sec=500)
    root = health_root(tmp_path, world, cd=2.0)
    stop = StopWhen(world, root, lambda: len(hw.presses_of(world, "red")) >= 3, then=end_of_attack)
    r = stop.run(run_py, "import corvel\n" + WHOLE_LINE_PRINT + UNTIL_STOPPED + """
corvel.start()
corvel.enable_regen()
until_stopped(60.0)
corvel.disable_regen()
corvel.stop_health_monitor()
health_loop_ended()
print("banks", corvel.health._hp_banks_used)
corvel.stop()
""")
    presses = hw.presses_of(world, "red")
    assert len(presses) >= 3, r.stdout
    assert all(taken for _, taken in presses), "a press landed inside the game's cooldown"
    gaps = [b - a for (a, _), (b, _) in zip(presses, presses[1:])]
    assert min(gaps) >= 1.9
    assert f"banks {len(presses)}" in r.stdout
    assert not deaths(world), r.stdout
    with world.lock:
        assert world.state.player.hp > 0


def test_quick_stop_and_start_rounds_leave_one_loop(run_py, tmp_path, world):
    root = health_root(tmp_path, world)
    r = run(run_py, root, """
import time
corvel.start()
corvel.enable_regen()
corvel.timewait(1.0)
for _ in range(3):
    corvel.stop_health_monitor()
    corvel.start_health_monitor()
deadline = time.monotonic() + 6.0
loops = lambda: corvel._base.thread_names().count("corvel-health")
while loops() != 1 and time.monotonic() < deadline:
    time.sleep(0.05)
print("loops", loops(), corvel.health._running)
corvel.stop()
""")
    assert "loops 1 True" in r.stdout


def test_an_out_of_potions_character_hears_the_alarm(run_py, tmp_path, world):
    # The last potion goes down and the game says what is left: "0 Large Red Potion". Every press
    # after that stays silent, and the count the game gave says the bag is empty.
    attack_once_watched(world, damage_per_sec=600)
    hw.set_stock(world, red=1)
    root = health_root(tmp_path, world, cd=0.5)
    r = run(run_py, root, """
corvel.start()
corvel.enable_regen()
deadline = corvel._base.monotonic() + 12.0
while corvel.health._potion_alarm_at == 0.0 and corvel._base.monotonic() < deadline:
    corvel.timewait(0.1)
print("unanswered", corvel.health._presses_unanswered.get("hp", 0))
print("count", corvel.get_potion_counts()["hp"])
corvel.stop()
""")
    presses = hw.presses_of(world, "red")
    assert presses and presses[0][1], "the last potion went down"
    assert not any(taken for _, taken in presses[1:])
    assert "count 0" in r.stdout
    assert "Out of HP potions." in rc.spoken(world), r.stdout
    assert "4 HP potion presses and the game has not named the item once" in r.stdout
    unanswered = [int(line.split()[1]) for line in r.stdout.splitlines() if line.startswith("unanswered ")]
    assert unanswered and unanswered[0] >= 4


def test_a_heal_key_on_no_potion_is_the_key_not_an_empty_bag(run_py, tmp_path, world):
    # Fifty potions sit on key 1 and the settings press 7: the count was never read, so the alarm
    # blames the key and asks for the bag to be read, and never tells the user the potions are gone.
    attack_once_watched(world, damage_per_sec=600)
    root = health_root(tmp_path, world, cd=0.5)
    cfg = root / "config.ini"
    cfg.write_text(cfg.read_text().replace("[health]\n", "[health]\nheal_key = 7\n"))
    r = run(run_py, root, """
corvel.start()
corvel.enable_regen()
deadline = corvel._base.monotonic() + 12.0
while corvel.health._potion_alarm_at == 0.0 and corvel._base.monotonic() < deadline:
    corvel.timewait(0.1)
print("count", corvel.get_potion_counts()["hp"])
corvel.stop()
""")
    assert "count -1" in r.stdout
    said = rc.spoken(world)
    assert "The HP potion key is not working. Re-binding hotkeys." in said, r.stdout
    assert "Out of HP potions." not in said
    assert not hw.presses_of(world, "red")
    with world.lock:
        assert hw.area(world.state).red_stock == 50
