"""The character panel and the bag walked by keys against the practice world over loopback TCP: the
fusion beast's state and its verified mount, the public-area time, the experience card, the pet
summons and the panel reads that must not press keys into the world when the panel never spoke."""

from __future__ import annotations

import time

import pytest

import corvel
from corvel import actions, config, keyboard, shared_state
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import bag, char_panel, fusion_panel, pets, walking
from practice_world.commands import keys as game_keys

pytest_plugins = ["practice_fixtures"]

VK_W, VK_S, VK_ESC, VK_ENTER, VK_RCTRL, VK_BACKTICK, VK_RIGHT = 87, 83, 27, 13, 163, 192, 39
SETTINGS = ("fusion_beast_name", "fusion_beast", "fusion_panel_timeout", "use_xp_card", "restock_npc_map")
PANEL_ROWS = ["{equipment}", "gang none", "{xp card}", "{public time}", "load 120/200"]


def downs(world, vk, since=0):
    return [k for k in world.keys[since:] if k.vk == vk and k.down]


@pytest.fixture
def panel(game):
    """The character standing in the world, the panel with its live rows, the bag bar always open."""
    saved = {k: config.get(k, None) for k in SETTINGS}
    config.set("fusion_panel_timeout", "1.0")
    actions.reset_fusion_state()
    actions._forget_public_time()
    corvel._reset_xp_card()
    char_panel.configure(game, rows=list(PANEL_ROWS))
    bag.configure(game, always_open=True, main="items")
    with game.lock:
        game_keys.area(game.state).panels.clear()
    # The game has just spoken where the character stands, as it does in the world: an earlier test
    # file of this process may have left the engine's last word from the game minutes old, and a
    # panel read in a silent game is refused.
    corvel.keypress("e")
    assert wait_until(lambda: corvel.navigation._spoken_pos_age() < 5.0, 5.0)
    yield game
    with game.lock:
        game_keys.area(game.state).panels.clear()
    actions.reset_fusion_state()
    actions._forget_public_time()
    actions.reset_bag_load_state()
    corvel._reset_xp_card()
    shared_state.suppress_focus_pause.set()
    for k, v in saved.items():
        config.set(k, "" if v is None else v)


def no_panel_open(world) -> bool:
    with world.lock:
        return not game_keys.area(world.state).panels


# ---- the fusion beast's state -------------------------------------------------------------------

@pytest.mark.parametrize("riding", ["Red Hare", None])
def test_fusion_status_reads_the_form_and_feeds_the_load_and_the_public_time(panel, riding):
    fusion_panel.configure(panel, riding=riding, public_left=3930.0)
    assert actions.fusion_status() == (True, riding)
    # "w" from the panel line runs up from the last row: load, public time, card, gang, equipment.
    assert len(downs(panel, VK_W)) == 5
    assert actions._bag_load[:2] == (120, 200)
    left = actions.public_time_left()
    assert left is not None and 3900 < left <= 3930
    assert no_panel_open(panel)


def test_a_chat_line_shaped_like_the_summary_starts_no_scroll(panel):
    char_panel.configure(panel, line="[World] Bob says: Ann,12;hello")
    assert actions.fusion_status() == (False, None)
    assert downs(panel, VK_W) == []
    assert len(downs(panel, VK_BACKTICK)) == 2
    assert no_panel_open(panel)


# ---- the verified mount ---------------------------------------------------------------------------

def test_the_wrong_beast_is_dismounted_and_the_configured_one_mounted_and_verified(panel):
    config.set("fusion_beast_name", "Bluish White Horse")
    pets.configure(panel, fusion=96.0, out=False)
    fusion_panel.configure(panel, riding="Red Hare", beasts=["Red Hare", "Bluish White Horse\u2014Cloud"])
    assert corvel.set_fusion_beast(True) is True
    with panel.lock:
        a = fusion_panel.area(panel.state)
        assert a.riding == "Bluish White Horse\u2014Cloud"
        assert a.toggles[-1] == "Bluish White Horse\u2014Cloud"
    assert actions._fb_mounted and actions._fb_verified
    # Known and verified: the repeat costs no key.
    before = len(panel.keys)
    assert corvel.set_fusion_beast(True) is True
    assert len(panel.keys) == before
    assert no_panel_open(panel)


@pytest.mark.time_scale(1)   # reads the hold-off in real seconds
def test_too_little_power_refuses_the_mount_for_ninety_seconds_without_a_key(panel):
    config.set("fusion_beast_name", "Bluish White Horse")
    pets.configure(panel, fusion=11.5, out=False)
    fusion_panel.configure(panel, riding=None)
    assert corvel.set_fusion_beast(True) is False
    assert downs(panel, VK_RCTRL) == []
    assert actions._fb_fail_state is True
    assert 80 < actions._fb_fail_until - time.monotonic() <= 90
    before = len(panel.keys)
    assert corvel.set_fusion_beast(True) is False
    assert len(panel.keys) == before
    # On foot, as read: a dismount is met at once.
    assert corvel.set_fusion_beast(False) is True
    assert len(panel.keys) == before


# ---- the experience card --------------------------------------------------------------------------

def test_the_card_is_paused_with_its_confirmation_and_resumed(panel):
    fusion_panel.configure(panel, card="running")
    assert corvel.xp_card_pause() is True
    with panel.lock:
        assert fusion_panel.area(panel.state).card == "paused"
        assert fusion_panel.area(panel.state).pauses == 1
    assert corvel._xp_card_state == "paused"
    assert corvel.xp_card_pause() is True  # already paused: no second pause
    with panel.lock:
        assert fusion_panel.area(panel.state).pauses == 1
    assert corvel.xp_card_resume() is True
    with panel.lock:
        assert fusion_panel.area(panel.state).card == "running"
    assert corvel._xp_card_state == "running"


def test_a_pause_the_game_does_not_take_is_not_reported(panel):
    # In a dungeon Confirm closes the box and the card runs on: the row read again says so, and
    # one more try (Enter on the row, Enter on Confirm) meets the same.
    fusion_panel.configure(panel, card="running", pause_refused=True)
    assert corvel.xp_card_pause() is False
    assert len(downs(panel, VK_ENTER)) == 4
    with panel.lock:
        a = fusion_panel.area(panel.state)
        card, pauses = a.card, a.pauses
    assert (card, pauses) == ("running", 0)
    assert corvel._xp_card_state is None


@pytest.mark.parametrize("card, refused, flow, result, after", [
    ("running", False, "xp_card_pause", True, "paused"),      # Confirm closes the box, the row read again
    ("paused", False, "xp_card_pause", True, "paused"),       # found paused: only the panel to close
    ("running", True, "xp_card_pause", False, "running"),     # Confirm taken nowhere, twice
    ("paused", False, "xp_card_resume", True, "running"),     # Enter on the row, no box
    ("running", False, "xp_card_resume", True, "running"),
])
def test_a_card_flow_hands_the_keyboard_back_to_the_world(panel, card, refused, flow, result, after):
    # The box and the panel close with one Escape each; one Escape more, with nothing open, opens
    # the game menu, and the walk after the flow stands still behind it.
    fusion_panel.configure(panel, card=card, pause_refused=refused)
    assert getattr(corvel, flow)() is result
    with panel.lock:
        assert fusion_panel.area(panel.state).card == after
        start, refused_steps = panel.state.player.wx, walking.area(panel.state).refused
    keyboard.keydown("d")
    try:
        assert wait_until(lambda: panel.state.player.wx >= start + 2000, 5.0), "the walk is held by a menu"
    finally:
        keyboard.keyup("d")
    with panel.lock:
        assert walking.area(panel.state).refused == refused_steps
        assert game_keys.area(panel.state).panels == []


@pytest.mark.time_scale(1)   # reads the hold-off in real seconds
def test_no_card_is_looked_for_once_per_fifteen_minutes(panel):
    char_panel.configure(panel, rows=["gang none", "load 1/40"])
    assert corvel.xp_card_resume() is False
    opened = len(downs(panel, VK_BACKTICK))
    assert corvel.xp_card_resume() is False
    assert len(downs(panel, VK_BACKTICK)) == opened
    assert corvel._xp_card_absent_until - time.monotonic() > 890


# ---- panel reads that never spoke ---------------------------------------------------------------

def test_an_unanswered_panel_gets_neither_s_nor_escape(panel):
    char_panel.configure(panel, line=None)
    assert corvel.get_char_info() == {}
    assert corvel.get_char_name() == ""
    assert downs(panel, VK_S) == [] and downs(panel, VK_ESC) == []


# ---- the pet --------------------------------------------------------------------------------------

def test_activate_pet_tells_its_four_outcomes_apart_by_kind(panel):
    pets.configure(panel, name="Frost", out=True)
    got = corvel.activate_pet("Frost")
    assert got == ("active", 1800)
    with panel.lock:
        pets.area(panel.state).out = False
        pets.area(panel.state).back_at = time.monotonic() + 125.5
    bag.configure(panel, main="items")
    got = corvel.activate_pet("Frost")
    assert type(got) is int and 120 <= got <= 126
    with panel.lock:
        pets.area(panel.state).back_at = 0.0
    bag.configure(panel, main="items")
    assert corvel.activate_pet("FROST") is True
    with panel.lock:
        assert pets.area(panel.state).out
    bag.configure(panel, main="items")
    assert corvel.activate_pet("Ember") is False
    assert [k for k in panel.keys if k.vk == 37 and k.down] == [], "the pets tab is sought to the right only"


# ---- the mount from the bag -----------------------------------------------------------------------

def test_right_ctrl_is_pressed_only_on_the_named_mount_or_its_heard_category(panel):
    fusion_panel.configure(panel, beasts=["Red Hare", "Bluish White Horse\u2014Cloud"], riding=None)
    pets.configure(panel, fusion=96.0, out=False)
    assert corvel.enable_mount("bluish white") is True
    with panel.lock:
        assert fusion_panel.area(panel.state).riding == "Bluish White Horse\u2014Cloud"
    assert corvel.disable_mount() is True
    with panel.lock:
        assert fusion_panel.area(panel.state).riding is None
    presses = len(downs(panel, VK_RCTRL))
    # A name the tab does not list: the list wraps, nothing is used.
    assert corvel.enable_mount("Golden Ox") is False
    # No bag to walk: the category is never heard, so no Right Ctrl at all.
    bag.configure(panel, always_open=False)
    assert corvel.disable_mount() is False
    assert len(downs(panel, VK_RCTRL)) == presses
