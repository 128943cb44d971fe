"""Chat and team against the practice world over loopback TCP: the private-message auto-reply, the
broadcast send and the game's throttle, the pop-up closer, the team add on a whispered phrase, the
team start-up check and team creation."""

from __future__ import annotations

import time

import pytest

import corvel
from corvel import actions, config
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world import run_control as rc
from practice_world.commands import chat, team_menu
from practice_world.commands import keys as game_keys

VK_ESC = 27
# The settings these flows read, at their defaults for every test.
SETTINGS = {"team_add_phrase": "add to farm", "team_auto_add": "true", "team_apply_reply": "apply first",
            "team_name": "botteam", "team_menu_key": "lctrl+enter"}


@pytest.fixture
def talk(game):
    saved = {k: config.get(k, None) for k in SETTINGS}
    for k, v in SETTINGS.items():
        config.set(k, v)
    with game.lock:
        game_keys.area(game.state).panels.clear()
    actions._auto_reply_suppress_until = 0.0
    actions._last_auto_menu_esc = 0.0
    yield game
    actions.disable_auto_reply()
    actions.disable_team_add()
    actions.disable_auto_close_menus()
    # A reply thread still typing holds the chat: let it end before the next test's world.
    assert wait_until(lambda: actions._auto_reply_lock.acquire(False), 10.0)
    actions._auto_reply_lock.release()
    actions._auto_reply_suppress_until = 0.0
    for k, v in saved.items():
        config.set(k, "" if v is None else v)


def sent(world):
    with world.lock:
        return list(chat.area(world.state).sent)


def escapes(world):
    return sum(1 for e in world.keys if e.vk == VK_ESC and e.down and e.taken)


def told(world, capfd, text, timeout=5.0):
    """The system said `text` to the user (the stand-in screen reader, or its console fallback)."""
    seen = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        seen.append(capfd.readouterr().out)
        if text in rc.spoken(world) or any(f"[speak] {text}" in s for s in seen):
            return True
        time.sleep(0.05)
    return False


def test_a_private_message_gets_one_reply_in_private_chat_and_the_own_name_and_phrase_none(talk):
    actions.enable_auto_reply("busy farming, later", "Ardent")
    chat.whisper(talk, "Ann", "hi there")
    assert wait_until(lambda: sent(talk) == [("Private chat", "Ann", "busy farming, later")], 10.0), sent(talk)
    assert wait_until(lambda: actions._auto_reply_lock.acquire(False), 5.0)
    actions._auto_reply_lock.release()
    actions._auto_reply_suppress_until = 0.0
    chat.whisper(talk, "ANN", "hello again")      # the same sender within 5 minutes
    chat.whisper(talk, "ardent", "echo")          # the character's own line
    chat.whisper(talk, "Cid", "Add To Farm ")      # the team add's phrase
    time.sleep(1.5)
    assert sent(talk) == [("Private chat", "Ann", "busy farming, later")]
    with talk.lock:
        assert talk.state.focus is None, "the chat box is closed again"


def test_no_reply_during_a_death_recovery(talk):
    evt = corvel.enable_auto_resurrect()
    try:
        evt.clear()                                 # a recovery runs
        actions.enable_auto_reply("later", "Ardent")
        chat.whisper(talk, "Dora", "hi")
        time.sleep(1.0)
        assert sent(talk) == []
    finally:
        evt.set()
        corvel.disable_auto_resurrect()
    chat.whisper(talk, "Dora", "hi again")         # not recorded while it ran: answered now
    assert wait_until(lambda: sent(talk) == [("Private chat", "Dora", "later")], 10.0)


def test_a_throttled_broadcast_is_refused_closed_and_sent_on_the_retry(talk):
    chat.configure(talk, refuse_next=1)
    assert actions._send_broadcast("Wolves recruit, level 30+") is False
    with talk.lock:
        assert talk.state.focus is None, "the refused line's box was closed with Escape"
        assert keys_top(talk) is None, "and that Escape opened nothing"
    assert actions._send_broadcast("Wolves recruit, level 30+") is True
    assert sent(talk) == [("Public chat", None, "Wolves recruit, level 30+")]


def keys_top(world):
    return game_keys.top_panel(world.state)


def test_pop_ups_get_one_escape_per_five_seconds_and_chat_about_them_none(talk):
    actions.enable_auto_close_menus()
    before = escapes(talk)
    chat.popup(talk, "battle report")
    assert wait_until(lambda: escapes(talk) == before + 1)
    assert wait_until(lambda: keys_top(talk) is None)
    chat.popup(talk, "setting menu")                # within 5 s: left open
    talk.push_speech("Bob: Accept to be friends")   # a player's chat, never a window
    time.sleep(1.0)
    assert escapes(talk) == before + 1
    assert keys_top(talk) == chat.POPUP_PREFIX + "setting menu"
    actions._last_auto_menu_esc = time.monotonic() - 5.0
    chat.invite(talk, "Eve")
    assert wait_until(lambda: escapes(talk) == before + 2)
    with talk.lock:
        assert game_keys.area(talk.state).panels == [chat.POPUP_PREFIX + "setting menu"]


def test_an_applicant_who_whispers_the_phrase_is_added_and_one_who_did_not_apply_is_told(talk, capfd):
    team_menu.configure(talk, has_team=True, applicants=["Bo", "Ann"], members=[])
    actions.enable_team_add()
    chat.whisper(talk, "Ann", "add to farm")
    assert wait_until(lambda: team_menu.area(talk.state).members == ["Ann"], 15.0)
    assert told(talk, capfd, "Added Ann to the team.")
    assert wait_until(lambda: actions._auto_reply_lock.acquire(False), 5.0)  # nothing else typing
    actions._auto_reply_lock.release()
    time.sleep(1.0)                                 # the add's thread lets go of the team lock
    chat.whisper(talk, "Finn", "add to farm")
    assert wait_until(lambda: sent(talk) == [("Private chat", "Finn", "apply first")], 15.0), sent(talk)
    with talk.lock:
        assert keys_top(talk) is None
        assert team_menu.area(talk.state).applicants == ["Bo"]


def test_the_start_up_check_with_no_team_says_so(talk, capfd):
    team_menu.configure(talk, has_team=False)
    actions.team_startup_check()
    assert told(talk, capfd, "No team found. Create a team to use auto add.")
    with talk.lock:
        assert keys_top(talk) is None


def test_create_team_types_the_name_and_hears_the_team_set_up(talk, capfd):
    team_menu.configure(talk, has_team=False)
    assert corvel.create_team("Wolves") is True
    with talk.lock:
        assert team_menu.area(talk.state).team_name == "Wolves"
        assert talk.state.focus is None
    assert told(talk, capfd, "Team 'Wolves' created")


def test_a_chat_box_that_will_not_close_is_reported_after_three_escapes(talk, capfd):
    chat.configure(talk, stuck=True)
    before = escapes(talk)
    actions.enable_auto_reply("later", "Ardent")
    chat.whisper(talk, "Gus", "hi")
    assert told(talk, capfd, "The chat box will not close.", timeout=15.0)
    assert escapes(talk) - before == 3
    assert sent(talk) == []
    with talk.lock:
        assert keys_top(talk) is None, "no Escape reached the game's own menu"


def test_the_chat_key_that_opened_the_box_comes_up_in_the_game_once_the_reply_is_done(talk):
    # The game's handler takes the chat key's key-down and opens the box; the box then has the
    # keyboard, so a key-up handed on to it would leave the key held in the game's bindings.
    actions.enable_auto_reply("busy farming, later", "Ardent")
    chat.whisper(talk, "Bea", "hi there")  # a sender not answered yet
    assert wait_until(lambda: sent(talk) == [("Private chat", "Bea", "busy farming, later")], 10.0), sent(talk)
    assert wait_until(lambda: actions._auto_reply_lock.acquire(False), 5.0)
    actions._auto_reply_lock.release()
    with talk.lock:
        held = set(game_keys.area(talk.state).held)
    assert chat.VK_BACKSLASH not in held, f"the game still holds the chat key: {sorted(held)}"
    assert talk.desktop.injected_down == set(), "no key is held down at the operating system"
