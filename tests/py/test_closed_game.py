"""A game client that closes in the middle of a farm: the example farm on the practice farm, whose
client's process ends (and the agent inside it with it) while it farms. Judged from the world's
record: the first thing the user hears after the close names the closed game, and nothing blames
another cause (an empty farm, the radar, something open, an idle patrol, a frozen game); no key goes
out for the gone game; with relaunch on the client is started again, logged back in and the farm
kills again; with it off the run stops."""

from __future__ import annotations

import time

from death_fixtures import Farm, fresh_root, killing_on_the_quarry_since, output, record, wait_until, world  # noqa: F401
from practice_world import client, clock, focus, outage
from practice_world import run_control as rc
from practice_world.commands import login

CLOSED_RELAUNCH = "The game has closed. Restarting it now."
CLOSED_NO_RELAUNCH = "The game has closed. I cannot restart it. Please start the game."
# What the farm said about a closed game before it knew the game had closed.
WRONG_CAUSES = ("No mobs here", "Radar mode was wrong", "Something is open", "No kills or movement",
                "seems frozen", "The game froze", "The game is frozen", "Not farming", "kills in",
                "has not moved", "Something is wrong")
KEYEVENTF_KEYUP = 2
# A key already on its way when the run stood down (a step a thread began just before) is no press into
# the gone game; in game seconds.
IN_FLIGHT = 0.5


def fault_mid_farm(world, run, fault):
    """Farms until the farm kills, then makes the fault: (game time, said so far, desktop requests so far)."""
    assert wait_until(lambda: record(world)["kills"], 150, run), "the farm killed before the fault"
    with world.lock:
        mark = (clock.now(), len(world.desktop.spoken), len(world.desktop.requests))
    fault(world)
    return mark


def closed_mid_farm(world, run):
    return fault_mid_farm(world, run, outage.game_gone)


def said_since(world, mark) -> list[str]:
    return rc.spoken(world)[mark[1]:]


def requests_since(world, start: int) -> list[tuple[float, str, list[str]]]:
    """The desktop requests from index `start` on, each with the game time it came."""
    with world.lock:
        d = world.desktop
        return [(t, m, a) for t, (m, a) in zip(d.request_at[start:], d.requests[start:])]


def said_at(requests, text: str) -> float | None:
    return next((t for t, m, a in requests if m == "speak" and a and a[0] == text), None)


def keys_pressed(requests, after: float, before: float | None = None) -> list[tuple[float, int]]:
    """The keys the engine pressed through the desktop between two game times: (time, vk)."""
    downs = []
    for t, method, args in requests:
        if method != "input" or t <= after or (before is not None and t >= before):
            continue
        nums = [int(a) for a in args]
        downs += [(t, nums[i]) for i in range(0, len(nums) - 2, 3) if not nums[i + 2] & KEYEVENTF_KEYUP]
    return downs


def no_key_for_the_gone_game(requests, closed_at: float, alarm: str, until: float | None = None) -> None:
    """Nothing pressed from the alarm on, a key on its way as the run stood down aside. The run stands
    down as it says the alarm; until then it cannot know: the agent's dropped line wakes the watcher,
    which asks the desktop for the game's window and process first, and on a loaded machine a thread's
    key goes out meanwhile (a combat HP query 0.6 game seconds after the close, the alarm 1.0 after)."""
    said = said_at(requests, alarm)
    assert said is not None and said > closed_at
    pressed = [(t, vk) for t, vk in keys_pressed(requests, said + IN_FLIGHT, until)]
    assert not pressed, f"keys went out for the gone game (game time, vk): {pressed}; closed {closed_at}, said {said}"


def no_wrong_cause(said: list[str]) -> None:
    wrong = [s for s in said if any(w in s for w in WRONG_CAUSES)]
    assert not wrong, f"blamed another cause: {wrong} (all said: {said})"


def logged_back_in_after_a_close(tmp_path, world, game_minutes: float):
    """A farm with relaunch on whose client closes mid-farm, is started again and logged back in:
    (run, the mark of the close)."""
    login.configure(world, characters=[("Ranger01", 45, "2026-01-02")])
    root = fresh_root(tmp_path, world, auto_restart="true", game_exe=client.GAME_PATH.replace("\\", "/"),
                      restart_nvda_on_recovery="false", login_boot_wait="5")
    run = Farm(root, game_minutes=game_minutes)
    mark = closed_mid_farm(world, run)
    assert wait_until(lambda: client.starts(world), 60, run), "the client was started again"
    assert wait_until(lambda: rc.screen(world) == "world", 90, run), "logged back in"
    return run, mark


def relaunched_mid_farm(tmp_path, world, game_minutes: float):
    """logged_back_in_after_a_close, and then the farm kills again: (run, the mark of the close)."""
    run, mark = logged_back_in_after_a_close(tmp_path, world, game_minutes)
    back = clock.now()
    assert wait_until(lambda: killing_on_the_quarry_since(world, back), 150, run), "the farm kills again"
    return run, mark


def test_with_relaunch_on_the_closed_game_is_said_first_started_again_and_the_farm_kills_again(tmp_path, world):
    run, mark = relaunched_mid_farm(tmp_path, world, 6.0)
    run.stop()
    r = run.wait()
    said = said_since(world, mark)
    assert said[:1] == [CLOSED_RELAUNCH], (said, output(r))
    assert "Restarting the game." not in said, ("one event, one line", said, output(r))
    no_wrong_cause(said)
    requests = requests_since(world, mark[2])
    relaunched_at = next(t for t, m, _ in requests if m == "createprocess")
    no_key_for_the_gone_game(requests, mark[0], CLOSED_RELAUNCH, relaunched_at)
    assert len(client.starts(world)) == 1, "started once"
    assert "Traceback" not in r.stderr, output(r)


def test_with_relaunch_off_the_closed_game_is_said_and_the_run_stops(tmp_path, world):
    run = Farm(fresh_root(tmp_path, world), game_minutes=6.0)
    mark = closed_mid_farm(world, run)
    assert wait_until(lambda: not run.running(), 90), "the run stopped"
    r = run.wait()
    said = said_since(world, mark)
    # The closed game, then what the run achieved in one line, then the stop.
    assert len(said) == 3 and said[0] == CLOSED_NO_RELAUNCH and said[1].startswith("Run over after ") \
        and said[2] == "Bot stopped.", (said, output(r))
    no_key_for_the_gone_game(requests_since(world, mark[2]), mark[0], CLOSED_NO_RELAUNCH)
    assert not client.starts(world), "nothing relaunched it"
    assert "Traceback" not in r.stderr, output(r)


def test_a_moment_of_unreadable_desktop_is_no_closed_game_and_the_farm_kills_on(tmp_path, world):
    """The agent and the desktop both answer nothing for three game seconds, less than the watcher's
    ticks that a window gone with its process unreadable must stay away: the game never closed."""
    run = Farm(fresh_root(tmp_path, world), game_minutes=6.0)
    assert wait_until(lambda: record(world)["kills"], 150, run), "the farm killed before the outage"
    with world.lock:
        mark = (clock.now(), len(world.desktop.spoken), len(world.desktop.requests))
    outage.agent_away(world)
    world.desktop.reachable = False
    time.sleep(clock.real(3.0))              # the outage's own length
    world.desktop.reachable = True
    outage.agent_back(world)
    back = clock.now()
    assert wait_until(lambda: killing_on_the_quarry_since(world, back), 150, run), "the farm kills again"
    assert run.running(), "the run goes on"
    run.stop()
    r = run.wait()
    said = said_since(world, mark)
    assert CLOSED_NO_RELAUNCH not in said and CLOSED_RELAUNCH not in said, (said, output(r))
    assert not client.starts(world), "nothing started a second client"
    assert "Traceback" not in r.stderr, output(r)


NO_GAME_EXE = "I cannot start the game because game_exe is not set. Please set game_exe in the settings."


def test_with_relaunch_on_and_no_game_program_the_user_hears_why_nothing_is_started(tmp_path, world):
    root = fresh_root(tmp_path, world, auto_restart="true", restart_nvda_on_recovery="false")
    run = Farm(root, game_minutes=6.0)
    mark = closed_mid_farm(world, run)
    assert wait_until(lambda: NO_GAME_EXE in said_since(world, mark), 90, run), said_since(world, mark)
    run.stop()
    r = run.wait()
    said = said_since(world, mark)
    assert said[:1] == [CLOSED_NO_RELAUNCH] and CLOSED_RELAUNCH not in said, ("no restart promised", said, output(r))
    assert said.count(NO_GAME_EXE) == 1, (said, output(r))
    no_wrong_cause(said)  # the farm stays stood down while no client runs: no drought, no radar
    assert "Could not relaunch the game." not in said, (said, output(r))
    assert not [s for s in said if "Manual login needed" in s], (said, output(r))
    assert not client.starts(world), "no client was started"
    assert "Traceback" not in r.stderr, output(r)


FOCUS_PAUSE_WORDS = ("Bot paused.", "Please focus the game window")
# Game seconds after the recovery's last word, past its grace: a focus lost from then on is the user's.
AFTER_THE_RECOVERY = 60.0


def test_a_relaunched_window_that_opens_unfocused_is_no_lost_focus_and_a_later_loss_is_still_said(tmp_path, world):
    """The new client's window opens behind, without the foreground, and its agent answers only some
    game seconds after it: the recovery brings the window forward itself, so nothing between the
    relaunch line and the character back in the world says the bot paused for a lost focus."""
    client.configure(world, in_front=False, agent_after=8.0)
    run, mark = relaunched_mid_farm(tmp_path, world, 8.0)
    relaunch_said = said_since(world, mark)
    logged_in_at = said_at(requests_since(world, mark[2]), "Logged back in.")
    assert logged_in_at is not None, relaunch_said
    assert wait_until(lambda: clock.now() > logged_in_at + AFTER_THE_RECOVERY, 90, run), "the run went on"
    with world.lock:
        later = (clock.now(), len(world.desktop.spoken), len(world.desktop.requests))
    outage.agent_away(world)                 # keys go through Windows again: the focus matters
    focus.steal(world)
    assert wait_until(lambda: "Bot paused." in said_since(world, later), 60, run), said_since(world, later)
    run.stop()
    r = run.wait()
    assert relaunch_said[:1] == [CLOSED_RELAUNCH], (relaunch_said, output(r))
    wrong = [s for s in relaunch_said if any(w in s for w in FOCUS_PAUSE_WORDS)]
    assert not wrong, f"a lost focus was said around the relaunch: {wrong} (all said: {relaunch_said})"
    no_wrong_cause(relaunch_said)
    assert "Traceback" not in r.stderr, output(r)
