"""The quick potion check of a running bot against the practice world's farm map: a potion key the
game leaves silent because its pool is full is no broken key. Judged from what reached the screen
reader and the world's record of the presses."""

from __future__ import annotations

from practice_world import run_control
from practice_world.commands import bag, farm, hotbar
from practice_world.commands import health as hw
from practice_world.commands import keys
from run_flows import START_AND_LOCATE, WHOLE_LINE_PRINT, run_root

pytest_plugins = ["practice_fixtures"]

SCRIPT = WHOLE_LINE_PRINT + START_AND_LOCATE + """
from corvel import actions, health
corvel.enable_regen()
t = time.monotonic()
while health.get_mp() <= 0 and time.monotonic() - t < 30:
    time.sleep(0.05)
time.sleep(1.0)  # a second reading: the top seen is the MP now
print("check", actions.quick_potion_hotkey_check(True))
corvel.stop()
"""


def test_a_blue_key_silent_at_full_mp_passes_the_check_unsaid(run_py, tmp_path, world):
    # Key 2 is bound to the blue pile on the hotbar, and the game says nothing for it while the MP is
    # full; no blue count is on record yet. That silence was "Potion hotkey verification failed."
    with world.lock:
        farm.setup(world)
        hw.configure(world, damage_per_sec=0)
    blue = next(p for p in bag.piles_named(world.state, "Large Blue Potion"))
    hotbar.bind(world, "2", blue)
    root = run_root(tmp_path, world, "attack_skill_1_key = h\nmin_hp = 1000\nmin_mp = 1000\nheal_key = 1\n"
                                     "mp_key = 2\n")
    r = run_py.ok(SCRIPT, root=root, timeout=240)
    assert "check True" in r.stdout, r.stdout[-3000:]
    assert "Potion hotkey verification failed." not in run_control.spoken(world)
    with world.lock:
        uses = [(d, used) for d, _, used in hotbar.area(world.state).uses]
        mp, full = keys.area(world.state).mp, keys.area(world.state).max_mp
    assert ("2", False) in uses and mp == full, (uses, mp)


def test_the_checks_own_drinks_are_in_the_runs_potion_tally(run_py, tmp_path, world):
    # Below full HP and MP, out of the health loop's reach (min_hp and min_mp lower still): the check's
    # presses of keys 1 and 2 drink one red and one blue, the only drinks of the run. The run's final
    # line said "hp 0 drunk (0 presses), mp 0 drunk (0 presses)".
    with world.lock:
        farm.setup(world)
        hw.configure(world, damage_per_sec=0)
        world.state.player.hp = 3000
        keys.area(world.state).mp = 1000
    root = run_root(tmp_path, world, "attack_skill_1_key = h\nmin_hp = 1000\nmin_mp = 500\nheal_key = 1\n"
                                     "mp_key = 2\n")
    r = run_py.ok(SCRIPT, root=root, timeout=240)
    assert "check True" in r.stdout, r.stdout[-3000:]
    with world.lock:
        drinks = [slot for _, slot, _ in hw.area(world.state).hp_at_drink]
    assert sorted(drinks) == ["blue", "red"], drinks
    final = [line for line in r.stdout.splitlines() if "FINAL" in line]
    assert final and "potions: hp 1 drunk (1 presses), mp 1 drunk (1 presses)" in final[-1], final or r.stdout[-3000:]
