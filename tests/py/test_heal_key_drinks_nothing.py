"""A heal_key the red potion is not on, as a user meets it: the example farm with heal_key = 7 while the
game has the potion on key 1, on the practice farm under damage, where the character dies and the
example's resume walks it back. Judged from the world's record: what reached the screen reader, the
drinks and the bag, the keys the game was sent and the deaths."""

from __future__ import annotations

from death_fixtures import (Farm, fresh_root, on_the_quarry, output, record, wait_until,  # noqa: F401
                            world)
from health_flows import attack_once_watched, end_of_attack
from practice_world import run_control as rc
from practice_world.commands import bag
from practice_world.commands import health as hw

LINE = "heal_key 7 drinks nothing; the Large Red Potion is on key 1."
VK_7 = 55


def said(w) -> int:
    return rc.spoken(w).count(LINE)


def test_a_heal_key_that_drinks_nothing_is_said_with_the_key_the_potion_is_on_and_again_after_each_death(
        tmp_path, world):
    # Potion cooldowns of 2 s: the presses that prove the key dead come before the damage kills. The
    # character starts just above min_hp (2500), worn from the engine's first look at its HP, and is
    # hit hard once back on the farm after the death.
    hw.configure(world, potion_cd=2.0)
    attack_once_watched(world, damage_per_sec=50)
    world.set_player(hp=2700)
    root = fresh_root(tmp_path, world, heal_key="7", hp_potion_cd="2", mp_potion_cd="2")
    run = Farm(root, game_minutes=15.0)   # the bound only: the flow stops it once the record shows all
    assert wait_until(lambda: said(world) >= 1, 120, run), rc.spoken(world)
    assert wait_until(lambda: record(world)["died_at"], 90, run), "the character dies: key 7 drinks nothing"
    at_death = said(world)
    assert wait_until(lambda: record(world)["respawned_at"] and on_the_quarry(world), 120, run), "back on the farm"
    hw.burst(world, 2700)
    assert wait_until(lambda: said(world) > at_death, 90, run), rc.spoken(world)
    end_of_attack(world)
    run.stop()
    r = run.wait()
    assert r.returncode == 0, output(r)
    rec = record(world)
    # Once when the re-bind it asked for changed nothing, once more after the death it caused.
    assert at_death == 1 and said(world) == 2, rc.spoken(world)
    assert len(rec["died_at"]) == 1, rec["died_at"]
    with world.lock:
        drinks = [slot for _, slot, _ in hw.area(world.state).hp_at_drink]
        red_left = bag.total(world.state, "Large Red Potion")
        sevens = [k for k in world.state.keys if k.vk == VK_7 and k.down]
    # One red potion, drunk by the one press of key 1 that found it; key 7 was pressed and drank none.
    assert drinks.count("red") == 1 and red_left == 49, (drinks, red_left)
    assert len(sevens) >= 8, len(sevens)
