"""Every spoken list walked while the game says its rows later than the walk's own pause between keys,
as a busy computer does, against the practice world over loopback TCP: each flow still acts on the row
its key reached, judged from the world's record (what was taken, bought, paused, read)."""

from __future__ import annotations

import time

import pytest

import corvel
from corvel import actions, config, purse, shared_state
from desktop_fixtures import game, heard, wait_until, world  # noqa: F401
from practice_world.commands import _row_pace, bag, char_panel, counters, death, fusion_panel, login, options_menu
from practice_world.commands import repair, shops, storage_deposit, storehouse
from practice_world.commands import keys as game_keys
from trade_fixtures import beside  # noqa: F401

pytest_plugins = ["practice_fixtures"]

# Later than every list walk's pause between keys (0.2 to 0.5 s), well inside the wait for a row.
LATE = 0.8
# Inside the longest wait for a key's row (1.5 s from the press), with room for the key's way there.
NEAR_BOUND = 1.3
PANEL_ROWS = ["{equipment}", "gang none", "{xp card}", "{public time}", "load 120/200"]


@pytest.fixture
def late(game):
    """The world's lists answer LATE seconds after each key; the trade memories fresh before and after."""
    def reset():
        actions.reset_restock_state()
        actions.reset_bag_load_state()
        actions.reset_fusion_state()
        corvel._reset_xp_card()
        purse.reset()
    reset()
    _row_pace.configure(game, row_after=LATE)
    yield game
    _row_pace.configure(game, row_after=0.0)
    with game.lock:
        game_keys.area(game.state).panels.clear()
    reset()
    shared_state.suppress_focus_pause.set()


def orders(game) -> list[tuple[str, str]]:
    with game.lock:
        return list(counters.area(game.state).orders)


def takes(game) -> list[tuple[str, str]]:
    with game.lock:
        return list(storehouse.area(game.state).takes)


STORED = {"Wolf Fang": 3, "Large Red Potion": 40, "Pet Large Red Potion": 80, "Pet Rice Roll": 9}
POTIONS = [counters.Ware("Pet Large Red Potion", 150), counters.Ware("Large Red Potion", 1000),
           counters.Ware("Large Blue Potion", 100), counters.Ware("Small Red Potion", 10)]
FOOD = [counters.Ware("Large Plier", 500), counters.Ware("Pet Rice Roll", 1000), counters.Ware("Bread", 5)]


def storehouse_take(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored=dict(STORED))
    assert corvel.take_from_storage("Pet Large Red Potion", 25) is True
    return takes(game) == [("Pet Large Red Potion", "25")], takes(game)


def restock_storehouse(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored=dict(STORED), first_slot=34)
    taken = actions._take_potions_from_storage({"Large Red Potion": 10, "Pet Rice Roll": 5})
    return (taken == {"Large Red Potion": 10, "Pet Rice Roll": 5} and
            takes(game) == [("Large Red Potion", "10"), ("Pet Rice Roll", "5")]), takes(game)


def pharmacy(beside):
    game = beside(counters.PHARMACY, counters.menu_rows(counters.PHARMACY_ROW))
    counters.configure(game, counters={counters.PHARMACY: counters.Counter(counters.PHARMACY_ROW, list(POTIONS))})
    shops.configure(game, room=100, balance=1_000_000)
    bought = actions._buy_potions_from_pharmacy({"Large Blue Potion": 4})
    return bought == {"Large Blue Potion": 4} and orders(game) == [("Large Blue Potion", "4")], orders(game)


def grocer(beside):
    game = beside(counters.GROCER, counters.menu_rows(counters.GROCER_ROW))
    counters.configure(game, counters={counters.GROCER: counters.Counter(counters.GROCER_ROW, list(FOOD))})
    shops.configure(game, room=100, balance=60000)
    purse.note_balance(60000)
    bought = actions._buy_from_grocer({"Pet Rice Roll": "2"})
    return bought == {"pet rice roll": 2} and orders(game) == [("Pet Rice Roll", "2")], orders(game)


def character_panel(game):
    """The character standing in the world with the panel's live rows and the bag bar open."""
    config.set("fusion_panel_timeout", "1.0")
    char_panel.configure(game, rows=list(PANEL_ROWS))
    bag.configure(game, always_open=True, main="items")
    corvel.keypress("e")   # the game has just said where the character stands
    assert wait_until(lambda: corvel.navigation._spoken_pos_age() < 5.0, 5.0)
    return game


def xp_card(beside, **box):
    game = character_panel(beside(storehouse.NPC, storehouse.MENU_ROWS))
    fusion_panel.configure(game, card="running", **box)
    paused = corvel.xp_card_pause()
    with game.lock:
        a = fusion_panel.area(game.state)
        card, pauses, left_open = a.card, a.pauses, list(game_keys.area(game.state).panels)
    return paused is True and card == "paused" and pauses == 1 and not left_open, (paused, card, pauses, left_open)


def fusion_panel_read(beside):
    game = character_panel(beside(storehouse.NPC, storehouse.MENU_ROWS))
    fusion_panel.configure(game, riding="Red Hare", public_left=3930.0)
    status = actions.fusion_status()
    return status == (True, "Red Hare"), status


def bag_standing(beside, said: str, **where):
    """The bag bar open where `where` puts it, having just said `said`, whatever an earlier flow heard last."""
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    bag.configure(game, always_open=True, **where)
    since = time.monotonic()
    game.push_speech(said)
    assert heard(said, since)
    return game


def bag_subcategory(beside):
    game = bag_standing(beside, "Collections", main="items", subcategory="Collections")
    reached = actions.nav_to_subcategory("Potion and Food", 4.0)
    with game.lock:
        where = bag.area(game.state).subcategory
    return reached is True and where == "Potion and Food", (reached, where)


def bag_main_tab(beside):
    """Three Rights from the pets tab round the ring to the items tab, each tab said late."""
    game = bag_standing(beside, "pets", main="pets", subcategory="Materials")
    # An items tab said within the last second would be taken for where the bag stands now.
    assert wait_until(lambda: not any(t.lower().startswith("items;") for t in corvel.recent_speech(1.0)), 5.0)
    reached = actions.nav_to_items_tab(4.0)
    with game.lock:
        where = bag.area(game.state).main
    return reached is True and where == "items", (reached, where)


def repair_menu(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    repair.configure(game, mode=2, pliers=5, worn=[repair.Gear("Heavenly Honor Pendant", "Honor Pendant", 13.9),
                                                  repair.Gear("Iron Belt", durability=12.0),
                                                  repair.Gear("Oak Shield", durability=9.0)])
    result = actions._do_repair("6", 2, "Iron Belt")
    with game.lock:
        repaired = list(repair.area(game.state).repaired)
    return repaired == ["Iron Belt"], (result, repaired)


def respawn_menu(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    since = time.monotonic()
    death.kill(game, "Forest Wolf")
    assert heard(death.MENU_PROMPT, since), "the respawn menu is up, as the respawn script knows it"
    chose = actions.menu_search(death.CITY_ROW)
    confirmed = actions._confirm_respawn_dialog()
    with game.lock:
        a = death.area(game.state)
        respawns, where = a.respawns, game.state.map_id
    return (chose and confirmed and respawns == 1 and where == death.CITY_MAP), (chose, confirmed, respawns, where)


def potion_scan(beside):
    """Every pile counted once: a row said late counts for the key it answers, never twice, never lost."""
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    bag.configure(game, always_open=True, main="items", subcategory="Potion and Food", potion_rows=[
        bag.Pile("Large Red Potion", 31, restricted=True), bag.Pile("Large Red Potion", 20, form="name_first"),
        bag.Pile("Large Blue Potion", 15), bag.Pile("Pet Large Red Potion", 7)])
    since = time.monotonic()
    game.push_speech("items;Potion and Food")   # the bag has just said where it stands
    assert heard("items;Potion and Food", since)
    counts = corvel.scan_potions()
    got = {k: counts.get(k) for k in ("hp", "mp", "pet_hp", "pet_mp")}
    return got == {"hp": 51, "mp": 15, "pet_hp": 7, "pet_mp": 0}, got


def storehouse_deposit(beside):
    keeper = "Storehouse Keeper"
    game = beside(keeper, storage_deposit.KEEPER_ROWS)
    storage_deposit.configure(game, keepers={keeper})
    bag.configure(game, other_rows=[bag.Pile("Large Plier", 2), bag.Pile("Wolf Fang", 12), bag.Pile("Iron Ore", 40)])
    banked = actions._deposit_loot_sweep(keeper)
    with game.lock:
        stored = dict(storage_deposit.area(game.state).stored)
    return banked == 2 and stored == {"Wolf Fang": 12, "Iron Ore": 40}, (banked, stored)


def options_check(beside):
    """The start-up check of the options menu: each Enter on the option its own key's row named."""
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    saved = {k: config.get(k, None) for k in ("character_class", "startup_f1_options_checked")}
    config.set("character_class", "warrior")   # melee: the follow-attack swap wanted off
    config.set("startup_f1_options_checked", "")
    try:
        corvel._ensure_follow_attack_hotkey_mode()
        checked = config.get("startup_f1_options_checked", None)
    finally:
        for k, v in saved.items():
            config.set(k, "" if v is None else v)
    with game.lock:
        toggled = list(options_menu.area(game.state).toggled)
    # Wrong in the world's menu for a melee character: quantity off, swap on, secondary voice off.
    wanted = ["Read quantity and name when using items",
              "Swap hot keys for follow enemy attack and stationary attack", "Enable NVDA as secondary voice library"]
    return toggled == wanted and checked == "True", (toggled, checked)


FLOWS = [storehouse_take, storehouse_deposit, restock_storehouse, pharmacy, grocer, xp_card, fusion_panel_read,
         bag_subcategory, bag_main_tab, repair_menu, respawn_menu, potion_scan, options_check]


@pytest.mark.parametrize("flow", FLOWS, ids=[f.__name__ for f in FLOWS])
def test_a_list_that_says_its_rows_late_is_read_row_by_row(late, beside, flow):
    right, record = flow(beside)
    assert right, f"the world's record: {record}"


# Near the longest wait the walk gives a key's row, on real time: the key's own row, however late.
NEAR_BOUND_FLOWS = [storehouse_take, storehouse_deposit, pharmacy, repair_menu, respawn_menu, bag_subcategory,
                    bag_main_tab, potion_scan]


@pytest.mark.time_scale(1)
@pytest.mark.parametrize("flow", NEAR_BOUND_FLOWS, ids=[f.__name__ for f in NEAR_BOUND_FLOWS])
def test_a_row_said_near_the_longest_wait_is_still_its_own_keys(late, beside, flow):
    _row_pace.configure(late, row_after=NEAR_BOUND)
    right, record = flow(beside)
    assert right, f"the world's record: {record}"


@pytest.mark.time_scale(1)
def test_a_confirm_box_row_later_than_the_walks_wait_puts_enter_on_confirm(late, beside):
    # Each key of the box is its own row's, however late: the first key's Cancel, said after the
    # walk's wait, is not taken for the second key's row, nor the second's Confirm for the third's,
    # where the cursor is back on Cancel.
    right, record = xp_card(beside, confirm_after=1.65)
    assert right, f"the world's record: {record}"


def test_a_walk_that_counts_every_line_counts_rows_later_than_the_wait_once(late, beside):
    # Past the wait a row answers the next key; the potion scan reads on from its last line, so the
    # row still counts, and only once.
    _row_pace.configure(late, row_after=2.0)
    right, record = potion_scan(beside)
    assert right, f"the scan's counts: {record}"


# The login screens: the walk steps down the login rows to "Log in" and down the character list to the wanted
# character, each row said late, and presses Enter on no other row.
CHARACTERS = [("Ardent", 45, "2026-01-02"), ("Bramble", 12, "2025-11-30"), ("Cinder", 30, "2026-02-14")]


def log_in_as(game, wanted: str):
    config.set("char_name", wanted)
    login.configure(game, characters=list(CHARACTERS))
    login.show(game, "login")
    try:
        result = actions.login_to_game()
    finally:
        config.set("char_name", "")
    with game.lock:
        a = login.area(game.state)
        record = (list(a.logged_in_as), list(a.entered))
    return result is True and record == ([wanted], []), (result, record)


@pytest.mark.parametrize("wanted", [c[0] for c in CHARACTERS], ids=["first", "second", "third"])
def test_login_screens_said_late_log_in_the_wanted_character_and_enter_no_other_row(late, wanted):
    right, record = log_in_as(late, wanted)
    assert right, f"the login's answer and the world's record (logged in as, other rows entered): {record}"


@pytest.mark.time_scale(1)
@pytest.mark.parametrize("wanted", [c[0] for c in CHARACTERS], ids=["first", "second", "third"])
def test_login_screens_said_near_the_longest_wait_log_in_the_wanted_character(late, wanted):
    _row_pace.configure(late, row_after=NEAR_BOUND)
    right, record = log_in_as(late, wanted)
    assert right, f"the login's answer and the world's record (logged in as, other rows entered): {record}"
