"""The binding pass while the character farms: a heal in the panic band drinks inside the pass's menu
pause, so the bag's piles shrink under the walk. Judged from the world's bag and its record of rows and
drinks. The run goes in a fresh process (a run loads the root's settings)."""

from __future__ import annotations

import threading

import corvel  # noqa: F401  (the built module beside the run's)
from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world.commands import bag, hotbar
from practice_world.commands import health as hw
from practice_world.commands import keys as game_keys

pytest_plugins = ["practice_fixtures"]

PILES = 3


def test_a_heal_mid_pass_leaves_the_lap_ending_on_its_first_pile_and_the_count_at_what_the_bag_holds(
        run_py, tmp_path, world):
    bag.configure(world, subcategory_rows={"All items": [
        bag.Pile("Large Red Potion", 116), bag.Pile("Large Blue Potion", 50, form="name_first"),
        bag.Pile("Large Red Potion", 20, form="name_first")]})
    # Each drink heals nothing, so the character stays in the panic band and drinks all through the pass.
    hw.configure(world, heal_hp=0, potion_cd=0.6)
    with world.lock:
        world.state.player.hp = world.state.player.max_hp = 9000
        game_keys.area(world.state).panels[:] = ["game menu: items;All items"]
    ready = tmp_path / "ready"
    # The heal threshold is half the largest HP seen; the bag may open above 1000 HP; the panic band,
    # where a heal fires even inside a menu flow, lies below 4000.
    root = run_root(tmp_path, world, extra="""[health]
min_hp = 1000
min_hp_pct = 50
heal_panic_hp = 4000
regen_timeout = 0.3
hp_potion_cd = 0.7
mp_potion_cd = 0.7
emergency_heal_cd = 0.7
heal_retry_critical = 0.3
""")

    def hurt_once_the_run_read_full_hp():
        for _ in range(600):
            if ready.exists():
                with world.lock:
                    world.state.player.hp = 1500
                return
            threading.Event().wait(0.05)

    hurt = threading.Thread(target=hurt_once_the_run_read_full_hp)
    hurt.start()
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + f"""
import pathlib
corvel.start()
corvel.enable_regen()
corvel.timewait(1.5)
pathlib.Path({str(ready)!r}).write_text("1")
for _ in range(100):
    if 0 < corvel.health.get_hp() < 4000:
        break
    corvel.timewait(0.1)
print("bound", corvel.assign_potions_to_hotkeys())
corvel.disable_regen()
print("counts", sorted(corvel.health.get_potion_counts().items()))
corvel.stop()
""", root=root)
    hurt.join()
    assert "bound 2" in r.stdout, r.stdout
    line = next(l for l in r.stdout.splitlines() if l.startswith("counts "))
    hp = int(line.split("('hp', ")[1].split(")")[0])
    assert "('mp', 50)" in line, r.stdout
    with world.lock:
        rows = list(bag.area(world.state).row_times)
        # What the listed piles hold (the bag keeps its own potion piles outside this list too).
        left = sum(p.count for p in bag.area(world.state).subcategory_rows["All items"]
                   if p.name == "Large Red Potion")
        chords = list(hotbar.area(world.state).chords)
    assert chords == [("1", "Large Red Potion"), ("2", "Large Blue Potion")]
    drinks = [t for t, taken in hw.presses_of(world, "red") if taken]
    assert any(rows[0] < t < rows[-1] for t in drinks), "no heal drank during the walk"
    assert len(rows) <= PILES + 2, f"the lap ran past its first pile: {len(rows)} rows"
    after_walk = sum(1 for t in drinks if t > rows[-1])
    assert left <= hp <= left + after_walk, (hp, left, after_walk, r.stdout)
