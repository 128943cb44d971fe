"""The background hotkeys and their actions: the hotkey texts, the listener of a run against the
practice world's desktop (keys held and let go while the run goes on), background mode and the
script-name hint. Runs go in a fresh process (a run loads the root's settings)."""

from __future__ import annotations

import threading
from pathlib import Path

import pytest

import corvel
from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world import hotkeys as hk
from practice_world import run_control as rc

pytest_plugins = ["practice_fixtures"]

@pytest.fixture
def root(tmp_path, world):
    return run_root(tmp_path, world)


@pytest.mark.parametrize("text, codes", [
    ("ctrl+f12", [17, 123]), ("Ctrl + F12", [17, 123]), ("ctrl++f12", [17, 123]),
    ("lctrl+f12", [162, 123]), ("alt+shift+a", [18, 16, 65]),
])
def test_parse_bg_hotkey(text, codes):
    assert corvel._parse_bg_hotkey(text) == codes


@pytest.mark.parametrize("text, message", [("+", "hotkey is empty"), ("ctrl+f13", "unknown key 'f13'")])
def test_parse_bg_hotkey_refuses_with_value_error(text, message):
    with pytest.raises(ValueError) as e:
        corvel._parse_bg_hotkey(text)
    assert str(e.value) == message


def test_hotkey_display_is_exported():
    assert "hotkey_display" in corvel.__all__
    assert [corvel.hotkey_display(t) for t in ("ctrl+F12", "lalt + pageup", "rwin+d")] == \
        ["Ctrl+F12", "LAlt+PAGEUP", "RWin+D"]


@pytest.mark.parametrize("args, hint", [
    (["C:\\bot\\scripts\\wolves.py"], "wolves.py"),
    (["--fast", "/srv/farm/bears.py", "other.py"], "bears.py"),
    (["FARM.PY"], ""),
    ([], ""),
])
def test_script_name_hint_reads_the_command_line(run_py, tmp_path, args, hint):
    r = run_py.ok("import corvel; print(repr(corvel._script_name_hint()))", root=tmp_path,
                  script=tmp_path / "run.py", args=args)
    assert r.stdout.splitlines()[-1] == repr(hint)


def test_no_listener_at_import(run_py, tmp_path):
    r = run_py.ok("import corvel; print(corvel._bg_hotkey_thread)", root=tmp_path)
    assert r.stdout.splitlines()[-1] == "None"


def test_background_mode_without_an_agent_warns_and_turns_on_once(run_py, tmp_path):
    (tmp_path / "config.ini").write_text("[agent]\nagent_host = 127.0.0.1\nagent_port = 1\n")
    r = run_py.ok("""import corvel
corvel._toggle_background_mode()
corvel._toggle_background_mode()
print("mode", corvel.is_background_mode(), corvel.keyboard._background_mode, corvel.cfg_get("background_mode"))
""", root=tmp_path)
    out = r.stdout
    assert "mode True True True" in out
    assert out.count("Background mode failed to start. The game agent is not answering.") == 1
    assert out.count("[bg]  ENABLED - you can switch windows freely.") == 1
    assert out.index("failed to start") < out.index("ENABLED")


# The run: the script watches game_paused until the test says it is done, then stops and reports.
_RUN = WHOLE_LINE_PRINT + """
import os, time, corvel
corvel.start()
print("listener", corvel._bg_hotkey_thread.name, corvel._bg_hotkey_thread.is_alive())
flags = []
deadline = time.monotonic() + 40
while not os.path.exists("done") and time.monotonic() < deadline:
    v = corvel.cfg_get("game_paused", "")
    if not flags or flags[-1] != v:
        flags.append(v)
    time.sleep(0.005)
print("flags", flags)
print("map", repr(corvel.current_map()))
t = corvel._bg_hotkey_thread
corvel.stop()
print("ended", t.join(2.0), t.is_alive())
"""


def _drive(world, root, steps):
    try:
        assert hk.wait_polled(world, "ctrl", 1, timeout=40), "the listener never polled"
        for step in steps:
            step()
    finally:
        hk.release(world)
        (root / "done").write_text("")


def test_hotkeys_act_once_per_press_edge_during_a_run(run_py, root, world):
    def pause_twice_then_status():
        hk.press(world, "ctrl+f9")
        assert hk.wait_polled(world, "f9", 5)      # held over several polls: one toggle
        hk.release(world, "f9")
        assert hk.wait_polled(world, "ctrl", 10)   # Ctrl stays down
        hk.press(world, "f9")                      # pressed again: toggles back
        assert hk.wait_polled(world, "f9", 3)
        hk.release(world)
        assert hk.wait_polled(world, "ctrl", 3)
        hk.press(world, "rctrl+f8")                # the other Ctrl reads as Ctrl too
        assert hk.wait_polled(world, "f8", 2)
        hk.release(world)
        assert hk.wait_polled(world, "ctrl", 3)

    driver = threading.Thread(target=_drive, args=(world, root, [pause_twice_then_status]))
    driver.start()
    r = run_py.ok(_RUN, root=root, cwd=root)
    driver.join(10)
    out = r.stdout
    assert "listener corvel-bg-hotkey True" in out
    assert "flags ['', 'True', 'False']" in out, out
    assert out.count("[bg]  pause hotkey pressed \u2014 game_paused=True") == 1
    assert out.count("[bg]  pause hotkey pressed \u2014 game_paused=False") == 1
    assert "[bg]  Hotkey listener active: Ctrl+F12 (background mode), Ctrl+F11 (mute the game), " \
           "Ctrl+F10 (stop the bot), Ctrl+F9 (pause / resume), Ctrl+F8 (say the status)." in out
    # A running run's statistics answer the status key; the run control's own fallback is not needed.
    status = "farming. 0 kills, 0 per hour."
    said = rc.spoken(world)
    assert said.count("Resuming.") == 1
    assert said.count(status) == 1, said
    assert said.index("Resuming.") < said.index(status)
    assert "Background mode hotkey ready: Ctrl+F12." in said
    assert "ended True False" in out
    assert out.count("[bg]  Hotkey listener stopped.") == 1


# A run that goes on until a stop ends it, then says whether the listener's thread ended too.
_UNTIL_STOPPED = WHOLE_LINE_PRINT + """
import time, corvel
corvel.start()
t = corvel._bg_hotkey_thread
deadline = time.monotonic() + 40
try:
    while time.monotonic() < deadline:
        corvel.timewait(0.1)
    print("not stopped")
except SystemExit as e:
    print("exit:", e)
print("ended", t.join(2.0))
"""


def _stop_key(world, combo):
    """A step of _drive: holds `combo` until the run has said "Bot stopped.", then lets go."""
    def step():
        hk.press(world, combo)
        assert world.wait_until(lambda: "Bot stopped." in rc.spoken(world), 20)
        hk.release(world)
    return step


def test_stop_hotkey_ends_the_run_and_the_listener(run_py, root, world):
    # An extra key held does not matter.
    driver = threading.Thread(target=_drive, args=(world, root, [_stop_key(world, "ctrl+shift+f10")]))
    driver.start()
    r = run_py.ok(_UNTIL_STOPPED, root=root, cwd=root)
    driver.join(10)
    out = r.stdout
    assert "exit: Script aborted by user." in out
    assert "ended True" in out
    assert "[bg]  stop hotkey pressed \u2014 stopping the run" in out
    assert out.count("[bg]  Hotkey listener stopped.") == 1
    said = rc.spoken(world)
    assert said.index("Stopping the bot.") < said.index("Bot stopped.")


LAUNCH = Path(__file__).resolve().parents[2] / "tools" / "launch.py"


def test_an_unreadable_stop_key_is_said_once_and_ctrl_f10_still_stops_the_run(run_py, tmp_path, world):
    # The launcher's settings check said "Settings look fine." and then the listener said the key was no
    # key it could read: two lines that contradict each other. Now the check names the fault with the key
    # the bot uses instead, nothing says it a second time, and that key ends the run.
    root = run_root(tmp_path, world, "char_name = Aldric\nstop_hotkey = ctrl+banana\n")
    (root / "scripts" / "mortal.py").write_text("", encoding="utf-8")  # nothing else for the check to say
    (root / "scripts" / "hold.py").write_text(_UNTIL_STOPPED, encoding="utf-8")
    driver = threading.Thread(target=_drive, args=(world, root, [_stop_key(world, "ctrl+f10")]))
    driver.start()
    r = run_py.ok(f"import runpy, sys; sys.argv = {[str(LAUNCH), str(root / 'scripts' / 'hold.py')]!r}; "
                  f"runpy.run_path({str(LAUNCH)!r}, run_name='__main__')", root=root, cwd=root, timeout=120)
    driver.join(10)
    said = rc.spoken(world)
    fault = "stop_hotkey ctrl+banana is not a key; the bot uses Ctrl+F10."
    assert [line for line in said if "banana" in line or "F10" in line] == \
        ["1 problem(s) with the settings. " + fault], said
    assert "Settings look fine." not in said
    assert "exit: Script aborted by user." in r.stdout, r.stdout[-3000:]
    assert said.index("Stopping the bot.") < said.index("Bot stopped."), said
