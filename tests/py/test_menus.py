"""The menu core against the practice world over loopback TCP: menu search in the game menu and in
an NPC's menu, the radar modes, finding an NPC by name and talking to it, closing leftover panels,
and the walk pause that holds walking while a fight runs.
"""

from __future__ import annotations

import importlib.util
import threading
import time

import pytest

import corvel
from corvel import actions, navigation, shared_state
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import game_menu, npcs
from practice_world.commands import keys as game_keys
from practice_world.world import KIND_NPC

START = (152, 98)
VK_K, VK_O, VK_SEMI, VK_L, VK_ESC, VK_S = 75, 79, 186, 76, 27, 83
TARGET_VKS = {VK_K, VK_O, VK_SEMI, VK_L}
VK_V = 86
ALREADY_THERE = 1.5


@pytest.fixture
def menus(game):
    navigation.reset_state()
    corvel.gamepos.reset()
    with game.lock:
        game_keys.area(game.state).panels.clear()
        game_keys.area(game.state).mode = 0
    game.set_player(tile=START)
    corvel.keypress("e")
    assert wait_until(lambda: corvel.current_position() == START)
    yield game
    with game.lock:
        game_keys.area(game.state).panels.clear()


@pytest.fixture
def target_keys(menus):
    """The game's target-cycle keys, unless the world already has them: each press selects the next
    entity of the radar's mode, nearest first, and speaks "<name>;<hp> HP;<yards> Yard"."""
    if importlib.util.find_spec("practice_world.commands.targets") is not None:
        yield menus
        return
    turn = {"n": 0}

    def speak_target(ctx, ev):
        if not (ev.down and ev.taken and ev.vk in TARGET_VKS) or game_keys.area(ctx.state).panels:
            return
        mode = game_keys.MODE_VALUES[game_keys.area(ctx.state).mode]
        listed = [e for e in ctx.state.entities
                  if e.hp > 0 and (mode == "all" or (mode == "NPCs") == (e.kind == KIND_NPC))]
        if not listed:
            return
        listed.sort(key=lambda e: npcs.yards(ctx.state, e))
        e = listed[turn["n"] % len(listed)]
        turn["n"] += 1
        ctx.speak(f"{e.name};{e.hp} HP;{npcs.yards(ctx.state, e)} Yard")

    menus.on("key", speak_target)  # this world only
    yield menus


def presses(world, vk):
    return sum(1 for e in world.keys if e.vk == vk and e.down)


def top_panel(world):
    with world.lock:
        return game_keys.top_panel(world.state)


def heard(text, within=3.0):
    return wait_until(lambda: text in corvel.recent_speech(within))


def open_game_menu(world):
    corvel.keypress("esc")
    assert heard("equipment")
    assert top_panel(world) == game_menu.MENU


# ---- menu search ------------------------------------------------------------------------------------

def test_menu_search_finds_a_row_and_confirms_it(menus):
    open_game_menu(menus)
    before = presses(menus, VK_S)
    assert corvel.menu_search("COMBAT skills") is True
    assert presses(menus, VK_S) - before == 3
    with menus.lock:
        assert game_menu.area(menus.state).confirmed == ["combat skills"]


@pytest.mark.parametrize("max_steps, expected_presses", [(50, len(game_menu.DEFAULT_ROWS) + 1), (3, 3), (0, 0)])
def test_menu_search_stops_where_the_menu_comes_round(menus, max_steps, expected_presses):
    open_game_menu(menus)
    before = presses(menus, VK_S)
    assert corvel.menu_search("no such row", "s", max_steps) is False
    assert presses(menus, VK_S) - before == expected_presses
    with menus.lock:
        assert game_menu.area(menus.state).confirmed == []


def test_menu_search_gives_up_on_a_menu_stuck_at_its_end(target_keys):
    menus = target_keys
    menus.add_entity("Potion Merchant Magnus", kind=KIND_NPC, tile=(START[0] + 2, START[1]), hp=31420)
    npcs.configure(menus, rows={"Potion Merchant Magnus": ["Buy", "Sell", "Leave"]})
    corvel.keypress("enter")
    assert wait_until(lambda: top_panel(menus) == npcs.PANEL_PREFIX + "Potion Merchant Magnus")
    before = presses(menus, VK_S)
    # Sell, Leave, Leave, Leave, Leave: the same row three more times means the cursor is stuck.
    assert corvel.menu_search("repair") is False
    assert presses(menus, VK_S) - before == 5
    time.sleep(ALREADY_THERE + 0.1)  # "Sell" must not count as the row the cursor stands on
    assert corvel.menu_search("sell", "w") is True
    with menus.lock:
        assert npcs.area(menus.state).picked == [("Potion Merchant Magnus", "Sell")]


# ---- the radar ---------------------------------------------------------------------------------------

def test_the_radar_is_stepped_until_it_names_the_wanted_mode(menus):
    assert corvel.enable_enemy_mode() is True
    assert presses(menus, VK_V) == 2
    with menus.lock:
        assert game_keys.MODE_VALUES[game_keys.area(menus.state).mode] == "enemies"


def test_a_radar_just_heard_on_npcs_is_not_pressed_again(menus):
    time.sleep(3.1)  # mode names an earlier test heard must age out of the look-back
    with menus.lock:
        game_keys.area(menus.state).mode = 2
    assert actions._enable_npcs_mode(True) is True
    assert presses(menus, VK_V) == 1
    assert actions._enable_npcs_mode() is True
    assert presses(menus, VK_V) == 1
    with menus.lock:
        assert game_keys.MODE_VALUES[game_keys.area(menus.state).mode] == "NPCs"


# ---- finding an NPC and talking to it -----------------------------------------------------------------

def test_find_object_selects_a_near_npc_and_enter_opens_its_menu(target_keys):
    w = target_keys
    w.add_entity("Town Guard", kind=KIND_NPC, tile=(START[0] + 1, START[1] + 1), hp=9000)
    w.add_entity("Potion Merchant Magnus", kind=KIND_NPC, tile=(START[0] + 3, START[1]), hp=31420)
    assert corvel.find_object("merchant magnus", 10, 20.0, "npc") is True
    with w.lock:
        assert game_keys.MODE_VALUES[game_keys.area(w.state).mode] == "NPCs"
    # The character stands within talking range: Enter opens the NPC's menu, which speaks its first row.
    npcs.configure(w, rows={"Potion Merchant Magnus": ["Buy potions", "Leave"]})
    with w.lock:
        w.state.entities = [e for e in w.state.entities if e.name != "Town Guard"]
    corvel.keypress("enter")
    assert heard("Buy potions")
    with w.lock:
        assert npcs.area(w.state).opened == ["Potion Merchant Magnus"]


def test_an_npc_out_of_talking_range_is_walked_to_until_enter_opens_its_menu(target_keys):
    w = target_keys
    w.add_entity("Potion Merchant Magnus", kind=KIND_NPC, tile=(START[0] + 9, START[1]), hp=31420)
    with w.lock:
        assert npcs.area(w.state).opened == []
    deadline = time.monotonic() + 20.0
    assert actions._close_enough_to_interact("Magnus", "Potion Merchant Magnus;31420 HP;9 Yard", deadline) is True
    x, _y = corvel.current_position()
    assert START[0] + 9 - x <= actions.INTERACT_YARDS
    corvel.keypress("enter")
    time.sleep(0.5)
    with w.lock:
        assert npcs.area(w.state).opened != []


def test_npc_tile_direct_reads_the_agent_snapshot(menus):
    menus.add_entity("Potion Merchant Magnus", kind=KIND_NPC, wx=2500, wy=3501, hp=31420)
    assert actions._npc_tile_direct("  MERCHANT ") == (2, 4)
    assert actions._npc_tile_direct("nobody") is None
    assert actions._npc_tile_direct("") is None


# ---- closing panels ----------------------------------------------------------------------------------

@pytest.mark.parametrize("left_open, proven", [(0, True), (2, True), (3, True), (5, False)])
def test_ensure_no_panels_clears_without_leaving_the_game_menu_up(menus, left_open, proven):
    with menus.lock:
        game_keys.area(menus.state).panels.extend(f"shop {i}" for i in range(left_open))
    assert actions.ensure_no_panels() is proven
    with menus.lock:
        panels = list(game_keys.area(menus.state).panels)
    assert game_menu.MENU not in panels
    assert panels == ([] if proven else ["shop 0"])


# ---- the walk pause while a fight runs ---------------------------------------------------------------

class Walk:
    def __init__(self, x, y):
        self.error = None
        self.thread = threading.Thread(target=self._run, args=(x, y), daemon=True)
        self.thread.start()

    def _run(self, x, y):
        try:
            navigation._walk_straight(x, y, timeout=20.0)
        except BaseException as e:  # the test reads it
            self.error = e

    def join(self, timeout=25.0):
        self.thread.join(timeout)
        assert not self.thread.is_alive()


def tile(world):
    with world.lock:
        return world.state.player.tile


def test_a_fight_that_ends_inside_a_menu_flow_holds_walking_until_the_flow_ends(menus):
    actions._nav_paused = False
    actions._movement_stopped = False
    try:
        actions._claim_nav_pause()          # the fight begins
        leg = Walk(158, 98)
        time.sleep(0.8)
        assert tile(menus) == START
        with shared_state.background_paused():
            actions._defer_nav_pause_clear()  # the fight ended while a menu flow owns the client
            time.sleep(0.8)
            assert tile(menus) == START and actions._nav_paused
        leg.join()
        assert leg.error is None
        assert not actions._nav_paused
        assert abs(tile(menus)[0] - 158) <= 2
    finally:
        actions._nav_paused = False


def test_stop_go_ends_a_walk_the_fight_is_holding(menus):
    actions._movement_stopped = False
    try:
        actions._claim_nav_pause()
        leg = Walk(158, 98)
        time.sleep(0.5)
        corvel.stop_go()
        leg.join(5.0)
        assert tile(menus) == START
        assert actions._movement_stopped
        corvel.start_go()
        assert not actions._movement_stopped and actions._nav_paused
    finally:
        actions._nav_paused = False
        actions._movement_stopped = False
