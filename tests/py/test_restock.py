"""Restocking against the practice world over loopback TCP: the binding pass walking the bag and
pressing each item's chord on its row, the quick potion check reading the game's own count line,
and shards counted in the bag and sold to the broker in batches.
"""

from __future__ import annotations

import pytest

import corvel
from corvel import actions, config, health, navigation, shared_state
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import bag, hotbar, npcs, shops
from practice_world.commands import health as world_health
from practice_world.commands import keys as game_keys
from practice_world.world import KIND_NPC

START = (152, 98)
SETTINGS = ("enable_pet", "pet_name", "enable_repair", "sell_shards_enabled", "sell_shards", "min_hp", "menu_step_sleep")


@pytest.fixture
def town(game):
    """The character standing still, settings and the restock memories fresh, the bag open."""
    saved = {k: config.get(k, None) for k in SETTINGS}
    navigation.reset_state()
    corvel.gamepos.reset()
    game.set_player(tile=START, hp=3000, max_hp=5230)
    health.reset_run_counters()
    health.note_bag_counts({k: -1 for k in ("hp", "mp", "pet_hp", "pet_mp", "rice_roll", "repair", "plasma")})
    actions.reset_restock_state()
    actions.reset_hotkey_state()
    with game.lock:
        game_keys.area(game.state).panels[:] = ["game menu: items;All items"]
    yield game
    with game.lock:
        game_keys.area(game.state).panels.clear()
    actions.reset_restock_state()
    actions.reset_hotkey_state()
    shared_state.suppress_focus_pause.set()
    for k, v in saved.items():
        config.set(k, "" if v is None else v)


def test_the_pass_binds_each_item_on_its_own_row_and_publishes_every_pile(town):
    config.set("enable_pet", "true")
    config.set("pet_name", "Frost")
    config.set("enable_repair", "2")   # pliers at level 70: "Large Plier"
    piles = [bag.Pile("Pet Large Blue Potion", 96), bag.Pile("Large Red Potion", 116),
             bag.Pile("Large Red Potion", 20, form="name_first"), bag.Pile("Large Blue Potion", 50),
             bag.Pile("Pet Large Red Potion", 30), bag.Pile("Pet Rice Roll", 2), bag.Pile("Large Plier", 3)]
    bag.configure(town, subcategory_rows={"All items": piles})

    assert corvel.assign_potions_to_hotkeys() == 6
    with town.lock:
        chords = list(hotbar.area(town.state).chords)
    assert sorted(chords) == [("1", "Large Red Potion"), ("2", "Large Blue Potion"), ("3", "Pet Large Red Potion"),
                              ("4", "Pet Large Blue Potion"), ("5", "Pet Rice Roll"), ("6", "Large Plier")]
    assert health.get_potion_counts() == {"hp": 136, "mp": 50, "pet_hp": 30, "pet_mp": 96}
    assert health.get_restock_extra_counts() == {"rice_roll": 2, "repair": 3, "plasma": -1}
    assert actions._grocer_needs == {"rolls"}, "2 rice rolls are below the default 5"
    assert actions.hotkey_item_unbound("large red potion") is False
    assert not shared_state.pause_background.is_set()
    with town.lock:
        assert hotbar.area(town.state).uses == [], "binding uses nothing"


def test_the_quick_check_reads_the_games_count_line_for_each_key(town):
    red = bag.Pile("Large Red Potion", 32, restricted=True)
    bag.configure(town, potion_rows=[red, bag.Pile("Large Blue Potion", 50)])
    hotbar.bind(town, "1", red)
    actions.reset_hotkey_state()

    assert actions.quick_potion_hotkey_check(True) is True
    assert wait_until(lambda: any(u.text == "31 Large Red Potion (restricted)"
                                  for u in corvel.speech.utterances_since(0.0)))
    counts = health.get_potion_counts()
    assert counts["hp"] >= 31 and counts["mp"] == 49
    assert actions._quick_check_failed_at == 0.0
    assert actions._nav_paused is False


def test_the_quick_check_waits_out_a_drink_just_made_instead_of_calling_the_key_broken(town):
    # The red potion was drunk a moment ago and no count is on record: a press inside the shared
    # cooldown would stay silent and fail a sound binding.
    bag.configure(town, potion_rows=[bag.Pile("Large Red Potion", 32), bag.Pile("Large Blue Potion", 50)])
    town.set_player(hp=1000, max_hp=9000)
    corvel.keypress("1")
    health.note_potion_used("hp")
    assert wait_until(lambda: bag.total(town.state, "Large Red Potion") == 31)

    assert actions.quick_potion_hotkey_check(True) is True
    assert health.get_potion_counts() == {"hp": 30, "mp": 49, "pet_hp": -1, "pet_mp": -1}
    assert [taken for _, taken in world_health.presses_of(town, "red")] == [True, True]
    assert [taken for _, taken in world_health.presses_of(town, "blue")] == [True], "no key pressed into the cooldown"
    assert not health.potion_ready("hp"), "the check's own drinks lock the family for the health thread"


def test_a_silent_key_without_a_count_on_record_fails_the_check(town):
    hotbar.bind(town, "1", bag.Pile("Large Red Potion", 0))   # an empty pile says nothing
    assert actions.quick_potion_hotkey_check(True) is False
    assert actions._quick_check_failed_at > 0.0
    assert actions.quick_potion_hotkey_check() is False, "held off after a failure"


def test_four_thousand_five_hundred_shards_go_as_two_thousand_two_thousand_and_five_hundred(town):
    ruby = "Level 1 Ruby Shard"
    config.set("sell_shards_enabled", "true")
    config.set("sell_shards", ruby + "|Level 1 Opal Shard")
    bag.configure(town, subcategory="All items", subcategory_rows={
        "Gem and enhance items": [bag.Pile(ruby, 1250, form="name_first"), bag.Pile("Level 1 Topaz Shard", 9),
                                  bag.Pile(ruby, 3250, form="name_first")]})
    town.add_entity("Shard Broker", kind=KIND_NPC, tile=(START[0] + 2, START[1]), hp=50000)
    shops.configure(town, brokers={"Shard Broker": {ruby: 40, "Level 1 Opal Shard": 30}}, balance=1000)
    npcs.configure(town, rows={"Shard Broker": shops.broker_rows(town, "Shard Broker")})
    actions._reset_quantity_routes()

    assert actions.sell_shards_to_broker("the bag is full") == (1, 3)
    with town.lock:
        assert shops.area(town.state).sales == [(ruby, "2000"), (ruby, "2000"), (ruby, "500")]
        assert [p.count for p in bag.area(town.state).subcategory_rows["Gem and enhance items"]] == [0, 9, 0]
        assert shops.area(town.state).balance == 1000 + 4500 * 40
        assert game_keys.area(town.state).panels == [], "the broker's menu closed after the last sale"
    assert shared_state.suppress_focus_pause.is_set()
    actions._reset_quantity_routes()
