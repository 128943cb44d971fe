"""corvel.window against the practice world's desktop (the stand-in platform's desktop channel).

The game window is found, told from its ghost, focused with proof and judged hung; the closers close
what they should and nothing else; the lock detector hears every witness; battery and the plain
desktop without a world.
"""

from __future__ import annotations

import socket

import pytest

import corvel
from corvel import config, window
from desktop_fixtures import game, now, world  # noqa: F401
from practice_world import desktop as pdesk


def test_the_game_window_is_found_and_in_front(game):
    d = game.desktop
    assert window.find_game_window() == d.game.hwnd
    assert window.is_game_running() and window.is_game_focused()
    assert window.get_game_hwnd() == d.game.hwnd
    assert window._window_pid(d.game.hwnd) == pdesk.GAME_PID
    assert window._pid_alive(pdesk.GAME_PID) and not window._pid_alive(0) and not window._pid_alive(99999)
    assert window.describe_foreground() == "orrin.exe (class=SunAwtFrame) saying 'Vellmark'"
    assert window._enum_windows() == [(d.game.hwnd, "Vellmark"), (d.explorer.hwnd, "Program Manager")]


def test_the_games_own_dialog_in_front_counts_as_the_game(game):
    game.desktop.open_quantity()
    assert window.is_game_focused()
    game.desktop.add_window("Vellmark bot console", "ConsoleWindowClass", foreground=True)
    assert not window.is_game_focused()   # the bot's own window is never the game


def _no_world(d):
    d.world.stop_agent()


def _reachable_off(d):
    d.reachable = False


@pytest.mark.parametrize("change, focused", [
    (lambda d: d.add_window("Untitled - Notepad", foreground=True), False),
    (lambda d: d.add_window("Vellmark bot console", "ConsoleWindowClass", foreground=True), False),
    (lambda d: d.open_quantity(), True),            # a new window in front that is still the game's
    (lambda d: d.kill_game(), False),
    (lambda d: d.lock(), False),
    (lambda d: d.set_game(hung=True), False),       # its ghost takes the front
    (_reachable_off, False),                        # the plain desktop answers
    (_no_world, False),
], ids=["other program", "bot console", "game dialog", "game quits", "session locks", "game hangs",
        "desktop away", "world gone"])
def test_a_kept_front_is_never_behind_a_change(game, change, focused):
    """The answer kept between focus checks is asked again after any change of the front, at once."""
    d = game.desktop
    assert window.is_game_focused() and window.is_game_focused()
    asked = len(d.requests_for("foregroundinfo"))
    assert window.is_game_focused() and window.is_game_focused()
    assert len(d.requests_for("foregroundinfo")) == asked          # nothing changed: nothing asked
    change(d)
    assert window.is_game_focused() is focused
    if focused:
        assert len(d.requests_for("foregroundinfo")) > asked


def test_focus_game_brings_the_game_back_or_gives_up_quickly(game):
    d = game.desktop
    other = d.add_window("Untitled - Notepad", foreground=True)
    assert not window.is_game_focused()
    assert window.focus_game(retries=3, retry_delay=0.05)
    assert d.foreground == d.game.hwnd
    d.set_foreground(other)
    d.foreground_locked = True
    t = now()
    assert window.focus_game() is False      # two nudges, not ten seconds
    assert now() - t < 1.0
    assert len(d.requests_for("setforeground")) == 3


def test_a_frozen_game_shows_a_ghost_that_is_found_but_never_focused(game):
    d = game.desktop
    d.set_game(hung=True)
    ghost = window.find_game_window()
    assert ghost == d.ghost.hwnd and window._window_class(ghost) == "Ghost"
    assert window._is_ghost(ghost, "Vellmark (Not Responding)")
    assert window.is_game_hung() is True
    assert not window.is_game_focused()
    assert window.focus_game(retries=2, retry_delay=0.05) is False
    d.hung_api = False                        # the WM_NULL probe answers instead
    assert window.is_game_hung(timeout_ms=50) is True
    d.sendmessage_api = False
    assert window.is_game_hung() is None
    d.hung_api = d.sendmessage_api = True
    d.kill_game()                             # the ghost outlives its process: can't tell, never "hung"
    assert window.find_game_window() == ghost
    assert window.is_game_hung() is None
    d.set_game(hung=False)
    assert window.find_game_window() == 0 and not window.is_game_running()


def test_a_responsive_game_and_a_hidden_one(game):
    assert window.is_game_hung() is False
    game.desktop.set_game(hidden=True)
    assert window.find_game_window() == 0
    assert window.is_game_hung() is None
    with pytest.raises(RuntimeError, match="^Game window not found. Make sure Vellmark is running.$"):
        window.get_game_hwnd()
    game.desktop.set_game(hidden=False)
    game.set_state(window=False)              # the game is not up at all
    assert window.find_game_window() == 0


def test_the_closers_close_what_they_should_and_nothing_else(game):
    d = game.desktop
    hung = d.add_not_responding_dialog()
    nvda = d.add_screen_reader_dialog("NVDA Add-on Updates")
    store = d.add_screen_reader_dialog("Add-on Store")
    update = d.add_dialog("Windows Update", text="We've got an update for you",
                          buttons=["Restart now", "Remind me later"])
    battery = d.add_dialog("Battery", text="Your battery is running low", buttons=["OK"])
    own = d.add_dialog("Vellmark", text="Really quit?", buttons=["Yes", "No"], pid=pdesk.GAME_PID)
    note = d.add_window("update notes.txt - Notepad")
    tray = d.add_window("Battery saver", cls="Chrome_WidgetWin_1")

    assert window.close_hung_app_dialogs() == ["orrin.exe"]
    assert hung.closed
    assert window.close_screen_reader_dialogs() == ["Add-on Store", "NVDA Add-on Updates"]
    assert nvda.closed and store.closed
    assert window.close_system_nag_dialogs() == ["Battery", "Windows Update"]
    later = next(d.windows[h] for h in update.children if d.windows[h].title == "Remind me later")
    assert later.clicked == 1 and update.closed            # postponed by its own button
    assert battery.posted == [(pdesk.WM_CLOSE, 0, 0)]        # no dismiss button: closed
    for left in (own, note, tray, d.game):
        assert not left.closed and left.posted == []
    assert window.close_system_nag_dialogs() == []


def test_dialog_text_and_class(game):
    dlg = game.desktop.add_dialog("Low memory", text="Your computer is low on memory", buttons=["Close"])
    assert window._dialog_text(dlg.hwnd) == "Low memory Your computer is low on memory Close"
    assert window._dialog_text(dlg.hwnd, 10) == "Low memory"
    assert window._window_class(dlg.hwnd) == "#32770"
    assert window._window_class(123456789) == "" and window._dialog_text(123456789) == ""


def test_lock_witnesses(game):
    d = game.desktop
    assert window.session_locked() is False
    d.lock()
    assert window._locked_raw() is True
    assert window.session_locked() is True
    assert not window.is_game_focused()
    assert window.describe_foreground().startswith("nothing owns the foreground")
    d.unlock()
    assert window._locked_raw() is False
    assert window.session_locked() is True                # sticky for a minute
    assert window._lock_state["last"] is True
    window._reset_lock_state()
    d.wts, d.input_desktop = "unbound", "Winlogon"        # the log-on desktop decides
    assert window._locked_raw() is True
    d.input_desktop = " DEFAULT "
    assert window._locked_raw() is False
    d.session_bytes = 16                                  # too short: the desktop decides
    d.wts, d.input_desktop = "ok", None
    assert window._locked_raw() is None
    d.desktop_opens = False
    assert window._locked_raw() is True


def test_a_spoken_lock_screen_locks(game):
    game.push_speech("Lock screen")
    t = now()
    while "Lock screen" not in corvel.speech.recent_speech(5.0) and now() - t < 3:
        pass
    assert window._locked_by_speech() is True
    assert window.session_locked() is True


@pytest.mark.parametrize("power, on_battery, percent", [
    ((0, 42), True, 42), ((1, 100), False, 100), ((255, 255), None, None), ((0, 0), True, 0),
    (None, None, None)])
def test_battery(game, power, on_battery, percent):
    if power is None:
        game.desktop.power = None
    else:
        game.desktop.set_power(*power)
    assert window.on_battery() is on_battery
    assert window.battery_percent() == percent


def test_without_a_world_the_desktop_is_plain(game):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    config.set("agent_port", port)
    assert window.find_game_window() == 0
    assert window._enum_windows() == [(0x10010, "Program Manager")]
    assert window.on_battery() is False and window.battery_percent() is None
    assert window.describe_foreground() == "explorer.exe (class=Progman) saying 'Program Manager'"


def test_script_api_names_are_the_windows_own_objects():
    for name in ("focus_game", "is_game_running", "find_game_window"):
        assert getattr(corvel, name) is getattr(window, name)
    assert window._GAME_TITLE_HINTS[0] == "vellmark"
    assert len(window.NAGS) == 19 and len(window._DISMISS_BUTTONS) == 18


def test_the_desktop_channel_greets_apart_from_the_agent(world):  # noqa: F811
    from practice_world import protocol

    def greet():
        with socket.create_connection(world.endpoint, timeout=2) as c:
            c.sendall(b"HELLO desktop\n")
            f = c.makefile("rb")
            first = f.readline()
            if not first.startswith(b"READY"):
                return first, None
            c.sendall(protocol.request_line(7, "text", world.desktop.game.hwnd))
            return first, f.readline()

    world.faults.refuse_greeting = True        # the agent refuses everyone; Windows is still there
    ready, reply = greet()
    assert ready == b"READY desktop practice-1.0\n" and reply == b"7 OK Vellmark\n"
    world.desktop.reachable = False
    assert greet() == (b"NOPE\n", None)
    assert [g.outcome for g in world.greetings if g.kind == "desktop"] == ["ready", "refused"]
