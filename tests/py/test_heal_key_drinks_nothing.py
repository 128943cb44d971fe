"""A heal_key the red potion is not on, as a user meets it: the example farm with heal_key = 7 while the
game has the potion on key 1, on the practice farm under damage. Judged from the world's record: what
reached the screen reader, the drinks and the bag, the keys the game was sent and the deaths."""

from __future__ import annotations

from death_fixtures import (Farm, fresh_root, output, record, wait_until,  # noqa: F401
                            world)
from health_flows import attack_once_watched, end_of_attack
from practice_world import run_control as rc
from practice_world.commands import health as hw

LINE = "heal_key 7 drinks nothing; healing with key 1, where the Large Red Potion is; fix heal_key."
VK_7 = 55


def said(w) -> int:
    return sum(1 for line in rc.spoken(w) if "drinks nothing" in line)


def red_drinks(w) -> int:
    with w.lock:
        return [slot for _, slot, _ in hw.area(w.state).hp_at_drink].count("red")


def sevens(w) -> int:
    with w.lock:
        return len([k for k in w.state.keys if k.vk == VK_7 and k.down])


def test_a_heal_key_that_drinks_nothing_gives_way_to_the_key_the_potion_is_on_and_the_character_lives(
        tmp_path, world):
    # Potion cooldowns of 2 s: the presses that prove the key dead come before the damage kills. The
    # character starts just above min_hp (2500), worn from the engine's first look at its HP.
    hw.configure(world, potion_cd=2.0)
    attack_once_watched(world, damage_per_sec=50)
    world.set_player(hp=2700)
    root = fresh_root(tmp_path, world, heal_key="7", hp_potion_cd="2", mp_potion_cd="2")
    run = Farm(root, game_minutes=15.0)   # the bound only: the flow stops it once the record shows all
    assert wait_until(lambda: said(world) >= 1, 120, run), rc.spoken(world)
    assert LINE in rc.spoken(world), rc.spoken(world)
    sevens_at_line, drinks_at_line = sevens(world), red_drinks(world)
    # Harder blows from here on: only drinks keep the character alive.
    hw.configure(world, damage_per_sec=100)
    assert wait_until(lambda: red_drinks(world) >= drinks_at_line + 4, 150, run), (red_drinks(world), record(world))
    end_of_attack(world)
    run.stop()
    r = run.wait()
    assert r.returncode == 0, output(r)
    rec = record(world)
    assert rec["died_at"] == [], rc.spoken(world)
    assert said(world) == 1, [line for line in rc.spoken(world) if "drinks nothing" in line]
    # Key 7 was pressed and drank nothing until the proof; the drinks after it came from key 1.
    assert sevens_at_line >= 8, sevens_at_line
