"""The watchdogs of a run against the practice world: a disconnection parks the farm and the
character coming back ends it, a stolen focus holds the farm while keys would go astray, and the
alarm's tones. Each flow runs the script in a fresh process while this test drives the world."""

from __future__ import annotations

import threading
import time

import pytest

from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world import alarms, focus, outage
from practice_world import run_control as rc

pytest_plugins = ["practice_fixtures"]

WAIT = 8.0


@pytest.fixture
def root(tmp_path, world):
    return run_root(tmp_path, world)


# A farm thread that steps through check_abort and notes every step it gets through, with whether
# the pause it should have been held in (`holding`) was on when check_abort let it go; and a wait
# on any condition, for the script side of a flow.
_FARM = """
import threading, time
steps = []
farming = threading.Event()
holding = lambda: False
def farm():
    farming.set()
    while True:
        try:
            corvel.check_abort()
        except SystemExit as e:
            print("farm ended:", e)
            return
        steps.append((time.monotonic(), holding()))
        time.sleep(0.05)
def start_farm():
    t = threading.Thread(target=farm, daemon=True)
    t.start()
    farming.wait(5)
    return t
def until(pred, timeout=8.0):
    deadline = time.monotonic() + timeout
    while not pred():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True
def steps_between(a, b):
    return sum(1 for t, _ in steps if a < t < b)
def steps_let_through(after):
    return sum(1 for t, held in steps if held and t > after)
"""


class Script:
    """The script's process, running while the test drives the world."""

    def __init__(self, run_py, root, code):
        self.result = None
        self.error: BaseException | None = None

        def go():
            try:
                self.result = run_py("import corvel\n" + WHOLE_LINE_PRINT + _FARM + code,
                                     root=root, timeout=40)
            except BaseException as e:  # noqa: BLE001 - handed to the test below
                self.error = e

        self._thread = threading.Thread(target=go, daemon=True)
        self._thread.start()

    def finish(self):
        self._thread.join(45)
        if self.error is not None:
            raise self.error
        r = self.result
        assert r is not None, "the script did not end"
        assert r.returncode == 0, f"exit {r.returncode}\n--- stdout\n{r.stdout}\n--- stderr\n{r.stderr}"
        return r


def said(world, text, timeout=WAIT) -> bool:
    return world.wait_until(lambda: text in rc.spoken(world), timeout)


def probes(world) -> int:
    return len(world.requests_for("playerpos"))


def wait_probes(world, more: int, timeout=WAIT) -> bool:
    base = probes(world)
    return world.wait_until(lambda: probes(world) >= base + more, timeout)


# The script's side of an outage: farm, note when the outage is seen and when it ends.
_OUTAGE_SCRIPT = """
holding = corvel.game_disconnected.is_set
corvel.start()
farm_thread = start_farm()
until(lambda: len(steps) > 3)
corvel.speak("farming")
print("outage seen", until(corvel.game_disconnected.is_set))
t_out = time.monotonic()
pos = corvel.agentlink.rpc_playerpos()
print("the game says", None if pos is None else tuple(pos))
print("outage over", until(lambda: not corvel.game_disconnected.is_set(), 12))
t_back = time.monotonic()
print("went on", until(lambda: steps_between(t_back, time.monotonic() + 1) >= 3))
print("steps while out", steps_let_through(t_out + 0.05))
print(f"parked {t_back - t_out:.1f}")
corvel.stop()
farm_thread.join(5)
"""


def test_a_disconnection_parks_the_farm_until_the_character_is_back(run_py, root, world):
    s = Script(run_py, root, _OUTAGE_SCRIPT)
    assert said(world, "farming")
    assert world.wait_push_clients(1)
    assert outage.disconnect(world) >= 1
    assert said(world, "Warning. The game disconnected. The bot is paused. Please log back in.")
    assert wait_probes(world, 5)                 # parked, asking the game where the character is
    x, y = outage.position(world)
    outage.come_back(world)
    r = s.finish()

    out = r.stdout
    assert "outage seen True" in out and "outage over True" in out
    assert out.count("connection-loss phrase heard: 'Connection error'") == 1
    assert "the game says None" in out           # nobody in the world while it was out
    assert "steps while out 0" in out
    assert "went on True" in out
    assert out.count("Game disconnected \u2014 bot paused until back in the world.") == 1
    assert out.count(f"the character is in the world again (position {x},{y} read from the game) \u2014 "
                     "resuming without waiting for a position announcement") == 1
    assert out.count("Back in the world - bot resumed.") == 1
    words = rc.spoken(world)
    assert words.count("Warning. The game disconnected. The bot is paused. Please log back in.") == 1
    back = words.index("Back in the world. Resuming.")
    assert words[back + 1:].count("Bot resumed.") == 1
    # Within the first minute of an outage there is no login walk and no nag.
    assert "Logging back in now." not in words
    assert not any(w.startswith("The game is still disconnected") for w in words)
    assert "farm ended: Script aborted by user." in out


@pytest.mark.time_scale(1)   # measures its wait in real time
def test_a_position_of_zero_zero_is_not_the_world(run_py, root, world):
    s = Script(run_py, root, _OUTAGE_SCRIPT)
    assert said(world, "farming")
    assert world.wait_push_clients(1)
    outage.unplaced(world)                       # the client answers playerpos with 0,0
    assert rc.lose_connection(world) >= 1
    assert said(world, "Warning. The game disconnected. The bot is paused. Please log back in.")
    assert wait_probes(world, 12)                # well over a second of 0,0 answers
    assert "Back in the world. Resuming." not in rc.spoken(world)
    outage.come_back(world)
    x, y = outage.position(world)
    assert (x, y) != (0, 0)
    r = s.finish()

    out = r.stdout
    assert "outage over True" in out and "steps while out 0" in out
    assert "the game says (0, 0)" in out
    parked = float(out.split("parked ", 1)[1].split()[0])
    assert parked >= 1.0
    assert "(position 0,0 read" not in out
    assert f"(position {x},{y} read from the game)" in out
    assert out.count("Back in the world - bot resumed.") == 1


# The script's side of a focus loss with the agent gone: keys would go through Windows, so the
# farm must be held while the game is not in front.
_FOCUS_SCRIPT = """
holding = lambda: corvel._focus_pause_started != 0.0
corvel.start()
farm_thread = start_farm()
corvel.speak("farming")
print("agent gone", until(lambda: not corvel.agentlink.is_attached()))
corvel.speak("unattached")
print("held", until(lambda: corvel._focus_pause_started != 0.0))
t_held = time.monotonic()
print("released", until(lambda: corvel._focus_pause_started == 0.0))
t_free = time.monotonic()
print("went on", until(lambda: steps_between(t_free, time.monotonic() + 1) >= 3))
print("steps while held", steps_let_through(t_held + 0.05))
corvel.stop()
farm_thread.join(5)
"""

LOCKED_LINE = ("the computer is LOCKED \u2014 the bot cannot focus the game until you unlock it. Waiting "
               "quietly; farming resumes by itself once you are back.")


def focus_script(run_py, root, world):
    s = Script(run_py, root, _FOCUS_SCRIPT)
    assert said(world, "farming")
    outage.agent_away(world)                     # Windows still answers, the agent does not
    assert said(world, "unattached")
    return s


def check_held_and_released(out, world):
    assert "agent gone True" in out and "held True" in out and "released True" in out
    assert "steps while held 0" in out and "went on True" in out
    assert out.count("Game lost focus - bot paused.") == 1
    assert out.count("Game focused - bot resumed.") == 1
    words = rc.spoken(world)
    assert words[words.index("Bot paused."):].count("Bot resumed.") == 1
    assert "farm ended: Script aborted by user." in out
    # A short pause: no re-focus attempt, no nag, no alarm.
    assert "auto-refocus" not in out and "STILL PAUSED" not in out and alarms.beeps(world) == []


def test_a_stolen_focus_holds_the_farm_while_keys_would_go_astray(run_py, root, world):
    s = focus_script(run_py, root, world)
    focus.steal(world)
    assert said(world, "Bot paused.")
    time.sleep(0.5)                              # held for a few steps of the pause loop
    assert not focus.game_has_focus(world)       # the watchdog leaves a short loss to the user
    focus.give_back(world)
    out = s.finish().stdout
    check_held_and_released(out, world)
    assert LOCKED_LINE not in out


def test_a_locked_session_is_waited_out_with_one_quiet_line(run_py, root, world):
    s = focus_script(run_py, root, world)
    focus.lock(world)
    assert said(world, "Bot paused.")
    assert world.wait_until(lambda: world.desktop.requests_for("session"), WAIT)  # asked while locked
    focus.unlock(world)                          # the game is in front again
    out = s.finish().stdout
    check_held_and_released(out, world)
    assert out.count(LOCKED_LINE) == 1
    assert LOCKED_LINE not in rc.spoken(world)


def test_with_the_agent_attached_a_lost_focus_holds_nobody(run_py, root, world):
    s = Script(run_py, root, """
corvel.start()
farm_thread = start_farm()
print("attached", corvel.agentlink.is_attached())
corvel.speak("farming")
print("stolen", until(lambda: not corvel.window.is_game_focused()))
t0 = time.monotonic()
time.sleep(1.0)
print("steps", steps_between(t0, time.monotonic()) >= 5, corvel._focus_pause_started)
corvel.stop()
farm_thread.join(5)
""")
    assert said(world, "farming")
    focus.steal(world)
    out = s.finish().stdout
    assert "attached True" in out and "stolen True" in out
    assert "steps True 0.0" in out
    assert "Game lost focus - bot paused." not in out
    assert "Bot paused." not in rc.spoken(world)


def test_the_alarm_plays_its_four_tones_in_order(run_py, root, world):
    r = run_py.ok("""
import time, corvel
t0 = time.monotonic()
corvel._alarm_beep()
print(f"returned {time.monotonic() - t0 < 0.1}")
deadline = time.monotonic() + 5
while "corvel-focus-alarm" in corvel._base.thread_names() and time.monotonic() < deadline:
    time.sleep(0.02)
print("alarm thread ended", "corvel-focus-alarm" not in corvel._base.thread_names())
""", root=root)
    assert "returned True" in r.stdout and "alarm thread ended True" in r.stdout
    assert alarms.wait_beeps(world, 4)
    assert alarms.beeps(world) == [(1200, 180), (900, 180), (1200, 180), (700, 260)]
