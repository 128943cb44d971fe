"""A heal_key the red potion is not on, as a user meets it: the example farm with heal_key = 7, or a
heal_key that names no key at all, while the game has the potion on key 1, on the practice farm under
damage. Judged from the world's record: what reached the screen reader, the drinks and the bag, the
keys the game was sent and the deaths."""

from __future__ import annotations

import pytest
from death_fixtures import (Farm, fresh_root, output, record, wait_until,  # noqa: F401
                            world)
from health_flows import attack_once_watched, end_of_attack
from practice_world import run_control as rc
from practice_world.commands import health as hw

VK_7 = 55


def said(w) -> list[str]:
    return [line for line in rc.spoken(w) if line.startswith("heal_key")]


def red_drinks(w) -> int:
    with w.lock:
        return [slot for _, slot, _ in hw.area(w.state).hp_at_drink].count("red")


def presses_of(w, vk: int) -> int:
    with w.lock:
        return len([k for k in w.state.keys if k.vk == vk and k.down])


@pytest.mark.parametrize("heal_key, line, dead_key_vk", [
    # A key the potion is not on: its presses prove it dead before key 1 heals.
    ("7", "heal_key 7 drinks nothing; healing with key 1, where the Large Red Potion is; fix heal_key.", VK_7),
    # No key at all: said at the start, and key 1 heals from the first low HP. It used to say "the bot
    # uses no key" and again every minute while the character died undrunk.
    ("banana", "heal_key banana is not a key; healing with key 1, the Large Red Potion's own key; fix heal_key.",
     None),
], ids=["a key that drinks nothing", "no key at all"])
def test_a_heal_key_that_cannot_drink_gives_way_to_the_key_the_potion_is_on_and_the_character_lives(
        tmp_path, world, heal_key, line, dead_key_vk):
    # Potion cooldowns of 2 s: the presses that prove the key dead come before the damage kills. The
    # character starts just above min_hp (2500), worn from the engine's first look at its HP.
    hw.configure(world, potion_cd=2.0)
    attack_once_watched(world, damage_per_sec=50)
    world.set_player(hp=2700)
    root = fresh_root(tmp_path, world, heal_key=heal_key, hp_potion_cd="2", mp_potion_cd="2")
    run = Farm(root, game_minutes=15.0)   # the bound only: the flow stops it once the record shows all
    assert wait_until(lambda: said(world), 120, run), rc.spoken(world)
    assert said(world) == [line], rc.spoken(world)
    dead_presses_at_line = presses_of(world, dead_key_vk) if dead_key_vk else 0
    drinks_at_line = red_drinks(world)
    # Harder blows from here on: only drinks keep the character alive.
    hw.configure(world, damage_per_sec=100)
    assert wait_until(lambda: red_drinks(world) >= drinks_at_line + 4, 150, run), (red_drinks(world), record(world))
    end_of_attack(world)
    run.stop()
    r = run.wait()
    assert r.returncode == 0, output(r)
    rec = record(world)
    assert rec["died_at"] == [], rc.spoken(world)
    assert said(world) == [line], rc.spoken(world)
    if dead_key_vk:  # pressed and drank nothing until the proof; the drinks after it came from key 1
        assert dead_presses_at_line >= 8, dead_presses_at_line
