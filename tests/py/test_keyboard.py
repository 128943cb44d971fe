"""corvel.keyboard against the practice world over loopback TCP.

Each route delivers a key and falls back when the one before fails; a held key walks the character
and stops on key-up; racing keydown/keyup never leaves a repeater running; navigate_to stops on the
spoken line; typed text and digits land in the focused field or the quantity dialog; the script-API
names are the keyboard's own objects.
"""

from __future__ import annotations

import threading
import time

import pytest

import corvel
from corvel import agentlink, keyboard, speech
from desktop_fixtures import game, heard, key_events, now, wait_until, world  # noqa: F401
from practice_world.commands import keys as game_keys


def key_requests(w, command="key"):
    return [r.args for r in w.requests_for(command)]


def desktop_inputs(w):
    return w.desktop.requests_for("input")


# ---- delivery routes -------------------------------------------------------------------------

def test_route_one_hands_the_key_to_the_clients_handler(game):
    keyboard.keypress("up")
    assert key_requests(game) == [["38", "1", "72", "1"], ["38", "0", "72", "1"]]
    assert key_requests(game, "sendkey") == [] and desktop_inputs(game) == []
    assert [(e.route, e.vk, e.down) for e in key_events(game)] == [("key", 38, True), ("key", 38, False)]


def test_a_passed_key_goes_to_the_focus_owner_and_no_further(game):
    game.set_state(handler_passes={65})
    keyboard.keypress("a")
    assert key_requests(game, "sendkey") == [["65", "1", "focusowner", "0"], ["65", "0", "focusowner", "0"]]
    game.faults.fail["sendkey"] = "focus owner gone"
    keyboard.keypress("a")      # a failed focus-owner event is lost, never sent to Windows
    assert desktop_inputs(game) == []


@pytest.mark.parametrize("fault", [{"fail": {"key": "no handler"}}, {"refuse": {"key": "taken=2"}},
                                   {"refuse": {"key": ""}}])
def test_no_usable_answer_falls_to_sendinput(game, fault):
    for kind, value in fault.items():
        getattr(game.faults, kind).update(value)
    keyboard.keypress("enter")
    assert desktop_inputs(game) == [["13", "28", "0"], ["13", "28", "2"]]
    # The client's hook ignores injected keystrokes for its bindings; they still reach its window.
    assert [(e.vk, e.down, e.taken) for e in key_events(game, "sendinput")] == [(13, True, False), (13, False, False)]


def test_an_answer_that_continues_after_taken_1_is_taken(game):
    game.faults.refuse["key"] = "taken=1 and more"
    keyboard.keypress("a")
    assert desktop_inputs(game) == [] and key_requests(game, "sendkey") == []


def test_agent_detached_goes_straight_to_sendinput(game):
    agentlink.stop()
    keyboard.keypress("rctrl")
    assert key_requests(game) == []
    assert desktop_inputs(game) == [["163", "29", "1"], ["163", "29", "3"]]


def test_background_mode_sends_awt_codes_through_the_agent_and_never_sendinput(game):
    keyboard._background_mode = True
    game.faults.fail["key"] = "no handler"
    for name in ("enter", "lctrl", "a", "insert", "lwin"):
        keyboard.keypress(name, delay_down=0.0)
    codes = [a[0] for a in key_requests(game, "sendkey") if a[1] == "1"]
    assert codes == ["10", "17", "65", "155", "524"]
    assert all(a[2:] == ["dispatch", "1"] for a in key_requests(game, "sendkey"))
    assert desktop_inputs(game) == []
    # Insert and the Windows key reach the game as themselves, not as minus and "[".
    assert [e.vk for e in key_events(game, "sendkey") if e.down] == [13, 162, 65, 45, 91]


def test_refused_keystrokes_warn_once(game, capsys):
    agentlink.stop()
    keyboard._last_send_warn = 0.0
    game.desktop.input_blocked = True
    keyboard.keypress("enter")
    keyboard.keypress("tab")
    out = capsys.readouterr().out
    assert out.count("[keyboard] Windows refused a keystroke") == 1
    assert "(vk=0x0D). The usual cause is the game running as administrator while the bot is not" in out


# ---- held keys --------------------------------------------------------------------------------

def test_a_held_key_walks_the_character_and_stops_on_keyup(game):
    start = game.state.player.wx
    keyboard.keydown("d")
    assert keyboard.held_keys() == ["d"]
    assert wait_until(lambda: game.state.player.wx >= start + 2000, 3.0)
    # The repeats are key-downs of a key the client already holds: ignored, the walk goes on.
    assert wait_until(lambda: sum(1 for a in key_requests(game) if a[:2] == ["68", "1"]) >= 3, 2.0)
    keyboard.keyup("d")
    assert wait_until(lambda: not keyboard._repeating_keys(), 1.0)
    stopped = game.state.player.wx
    time.sleep(0.25)
    assert game.state.player.wx == stopped
    assert key_requests(game)[-1] == ["68", "0", "32", "0"]


def test_release_movement_keys_keeps_a_held_filler(game):
    keyboard.keydown("w")
    keyboard.keydown("3")
    assert keyboard.release_movement_keys() == ["w"]
    assert keyboard.held_keys() == ["3"]
    assert keyboard._repeating_keys() == ["3"]
    assert keyboard.release_all() == ["3"]


def test_racing_keydown_and_keyup_never_leave_a_repeater_running(game):
    # A slow agent widens the window between recording a key and starting its repeater.
    game.faults.delay["key"] = 0.01
    for round_ in range(25):
        barrier = threading.Barrier(2)

        def down():
            barrier.wait()
            keyboard.keydown("a")

        def up():
            barrier.wait()
            if round_ % 2:
                time.sleep(0.003)
            keyboard.keyup("a")

        threads = [threading.Thread(target=down), threading.Thread(target=up)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if "a" in keyboard.held_keys():
            assert keyboard._repeating_keys() == ["a"], round_
            keyboard.keyup("a")
        assert wait_until(lambda: not keyboard._repeating_keys(), 1.0), f"round {round_}: repeater left"
    n = len(game.requests_for("key"))
    time.sleep(0.5)
    assert len(game.requests_for("key")) == n, "something kept pressing after every key was released"


# ---- presses, combos, navigation ----------------------------------------------------------------

def test_r_and_shift_r_answer_hp_lines(game):
    t = now()
    keyboard.keypress("r")
    assert heard("5230; 3120", t)
    t = now()
    keyboard.keypress("Shift + R")
    assert heard("1800; 640", t)
    assert key_requests(game)[-4:] == [["160", "1", "42", "0"], ["82", "1", "19", "0"], ["82", "0", "19", "0"],
                                       ["160", "0", "42", "0"]]


def test_navigate_to_stops_on_the_spoken_line(game):
    t = now()
    keyboard.keypress("v", navigate_to="NPCs")
    assert [line for line in (u.text for u in speech.utterances_since(t))] == ["own side", "enemies", "NPCs"]
    assert sum(1 for a in key_requests(game) if a[:2] == ["86", "1"]) == 3
    assert game_keys.area(game.state).mode == 3


def test_escape_opens_the_game_menu_only_when_nothing_is_open(game):
    game_keys.area(game.state).panels.append("shop")
    t = now()
    keyboard.keypress("esc")
    time.sleep(0.2)
    assert speech.utterances_since(t) == []           # a panel closes silently
    keyboard.keypress("esc")
    assert heard("equipment", t)
    assert game_keys.area(game.state).panels == ["game menu"]


def test_a_single_digit_key_first_clears_stuck_modifiers(game, capsys):
    game.update(lambda s: s.held_modifiers.update({162, 164}))
    keyboard.keypress("3")
    reqs = [(r.command, r.args[:2]) for r in game.requests if r.command in ("invoke", "key")]
    assert reqs == [("invoke", ["e", "toString"]), ("key", ["162", "0"]), ("key", ["164", "0"]),
                    ("key", ["51", "1"]), ("key", ["51", "0"])]
    assert game.state.held_modifiers == set()
    assert ("the client still had lctrl+lalt held down \u2014 let go of it before it could turn a potion key "
            "into a hotkey re-bind") in capsys.readouterr().out
    game.clear_requests()
    keyboard.keypress("lctrl+3")
    keyboard.keypress("f3")
    assert game.requests_for("invoke") == []


def test_clear_stuck_modifiers_and_focus_state(game):
    assert keyboard.clear_stuck_modifiers() == ""     # nothing held: "{}" holds no "="
    game.update(lambda s: s.held_modifiers.add(92))    # the right Windows key is not tested
    assert keyboard.clear_stuck_modifiers() == "{92=true}"
    assert game.requests_for("key") == []
    game.set_focus("ChatField", "hello ")
    assert keyboard.focus_state() == "ChatField text=hello"
    game.set_focus(None)
    assert keyboard.focus_state() == "none"
    agentlink.stop()
    assert keyboard.focus_state() == "" and keyboard.clear_stuck_modifiers() == ""


# ---- text and digits ----------------------------------------------------------------------------

def test_paste_goes_through_the_agent_first(game):
    game.set_focus("ChatField", "")
    keyboard.paste_text("hello there")
    assert game.state.focus.text == "hello there"
    assert game.desktop.clipboard is None


def test_paste_falls_back_to_the_clipboard_and_ctrl_v(game):
    game.set_focus("ChatField", "")
    game.set_state(handler_passes=set(game_keys.TYPING_VKS))
    game.faults.refuse["sendtext"] = "NOFOCUS"
    keyboard.paste_text("gl hf \u00e9")
    assert game.desktop.clipboard == "gl hf \u00e9"
    assert game.state.focus.text == "gl hf \u00e9"


def test_paste_with_a_held_clipboard_types_unicode_events(game, capsys):
    agentlink.stop()
    game.set_focus("ChatField", "")
    game.desktop.clipboard_busy = True
    keyboard.paste_text("h\u00e9")
    out = capsys.readouterr().out
    assert [line for line in out.splitlines() if line.startswith("[keyboard]")] == [
        "[keyboard] paste_text: OpenClipboard failed (attempt 1)",
        "[keyboard] paste_text: OpenClipboard failed (attempt 2)",
        "[keyboard] paste_text: OpenClipboard failed (attempt 3)",
        "[keyboard] paste_text: all attempts failed \u2014 using type_unicode fallback"]
    assert game.state.focus.text == "h\u00e9"


def test_type_string_types_through_the_key_routes(game):
    game.set_focus("ChatField", "")
    game.set_state(handler_passes=set(game_keys.TYPING_VKS))
    keyboard.type_string("Hi, all!", 0.0)
    assert game.state.focus.text == "Hi, all!"
    assert game.requests_for("sendtext") == []


def test_type_unicode_in_background_mode_is_one_agent_request(game):
    game.set_focus("ChatField", "")
    keyboard._background_mode = True
    keyboard.type_unicode("\u00bfqu\u00e9 tal?")
    assert [r.args[0] for r in game.requests_for("sendtext")] == ["\u00bfqu\u00e9 tal?"]
    assert desktop_inputs(game) == []
    assert game.state.focus.text == "\u00bfqu\u00e9 tal?"


def test_digits_into_a_native_quantity_dialog_by_real_keystrokes(game):
    q = game.desktop.open_quantity()
    assert keyboard.type_digits(-42, 0.0, "sendinput") == "sendinput"
    assert q.value == "42"
    assert keyboard.submit_quantity("sendinput") is True
    assert game.desktop.quantities == ["42"]
    assert game.desktop.foreground == game.desktop.game.hwnd


def test_digits_into_an_in_client_quantity_field_by_the_agent(game):
    game.desktop.open_quantity(native=False)
    assert keyboard.type_digits("17", 0.0, "awt") == "awt"
    assert keyboard.submit_quantity("awt") is True
    assert game.desktop.quantities == ["17"]


def test_digits_by_the_handler_route(game):
    assert keyboard.type_digits(305, 0.0, "handler") == "handler"
    assert [a[0] for a in key_requests(game) if a[1] == "1"] == ["51", "48", "53"]
    assert game.requests_for("invoke"), "each lone digit clears stuck modifiers first"


def test_digits_never_land_in_another_window(game):
    other = game.desktop.add_window("Untitled - Notepad", foreground=True)
    game.desktop.foreground_locked = True
    agentlink.stop()
    assert keyboard.type_digits(12, 0.0) == ""
    assert keyboard.submit_quantity("sendinput") is False
    assert other.keys == []


def test_escape_quantity_closes_a_native_dialog_by_both_doors(game):
    game.desktop.open_quantity()
    t = now()
    keyboard.escape_quantity()
    assert game.desktop.cancelled == 1 and game.desktop.quantity_dialog() is None
    # The second Escape, through the key handler, finds nothing open and opens the game menu.
    assert heard("equipment", t)


def test_escape_quantity_closes_an_in_client_field_through_the_handler(game):
    game.desktop.open_quantity(native=False)
    keyboard.escape_quantity()
    assert game.desktop.cancelled == 1
    assert game.state.focus is None


def test_submit_text_by_the_agent_and_the_line_that_stays(game, capsys):
    game.set_focus("ChatField", "hello")
    assert keyboard.submit_text() is True
    assert game.state.submitted == ["hello"]
    assert "Enter delivered to the focused field (enter dispatched from ChatField with the typed newline); box now: none" \
        in capsys.readouterr().out
    game.set_focus("ChatField", "stuck", takes_enter=False)
    assert keyboard.submit_text() is False
    out = capsys.readouterr().out
    assert "the field took the Enter but still holds the same text (ChatField text=stuck)" in out
    assert "the line is STILL in the box after both routes (ChatField text=stuck)" in out


def test_input_backend_and_typing_after_an_abort(game):
    assert keyboard.input_backend_ready() is True
    keyboard._background_mode = True
    assert keyboard.input_backend_ready() is True
    agentlink.stop()
    assert keyboard.input_backend_ready() is False
    keyboard._background_mode = False
    calls = []

    def pump():
        calls.append(1)
        if len(calls) == 2:
            raise SystemExit("Script aborted by user.")
    keyboard._set_check_abort(pump)
    with pytest.raises(SystemExit):
        keyboard.type_string("ab", 0.0)
    assert not keyboard._key_lock.locked()


# ---- module surface -------------------------------------------------------------------------

def test_script_api_names_are_the_keyboards_own_objects():
    for name in ("keypress", "keydown", "keyup", "type_string", "type_unicode", "type_digits",
                 "type_digits_to_hwnd", "paste_text"):
        assert getattr(corvel, name) is getattr(keyboard, name), name
    assert corvel.set_keyboard_delay is keyboard.set_delay
    saved = keyboard._delay_down, keyboard._delay_up
    corvel.set_keyboard_delay(14, 40)
    assert (keyboard._delay_down, keyboard._delay_up) == (0.014, 0.04)
    keyboard._delay_down, keyboard._delay_up = saved
    assert len(keyboard.VK) == 103 and keyboard.VK["ctrl"] == 162
    assert keyboard.TYPING_ROUTES == ("sendinput", "awt", "handler")
    assert keyboard.MOVEMENT_KEYS == ("w", "a", "s", "d")
    assert keyboard._WIN32_TO_AWT[45] == 155
    with pytest.raises(ValueError, match=r"^Unknown key name: ' Page up'\. See corvel/keyboard for the full list\.$"):
        keyboard._vk(" Page up")
    with pytest.raises(ValueError, match=r"^Unknown key name: "):
        keyboard.keypress("lctrl+")
