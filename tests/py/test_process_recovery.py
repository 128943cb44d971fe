"""The relaunch recovery, the in-place login and the process watcher against real programs: the
practice world's orrin.exe stand-in started, crashed and relaunched through the stand-in platform,
logged back in by the session-life walk, with short ticks and waits. The engine's ticks and waits
run at the suite's game speed; a test's own pause spans so many engine seconds (`clock.real`)."""

from __future__ import annotations

import os
import signal
import threading
import time

import pytest

import corvel
from corvel import config, process, window
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world import clock, desktop
from practice_world import processes as pp
from practice_world import run_control as rc
from test_process_supervision import alive, launched, real  # noqa: F401


SETTINGS = {
    # A relaunch whose window never comes back gives up within the tests' own waits (the least the
    # engine allows): at the default 150 s it would still hold the recovery lock in the next test.
    "relaunch_window_wait": "30",
    "restart_nvda_on_recovery": "false",
    "login_boot_wait": "0",
    "freeze_restart_after": "0",
    "game_paused": "False",
    "freeze_kill_cooldown_sec": "300",
}


@pytest.fixture
def rec(real):  # noqa: F811
    """The stand-in client running at the login screen, the recovery state at rest, short ticks."""
    w, orrin, nvda, start_reader = real
    saved = {k: config.get(k, None) for k in SETTINGS}
    for k, v in SETTINGS.items():
        config.set(k, v)
    process.set_login_callback(None)
    process._manual_login_needed = False
    process._recovery_fail_streak = 0
    process._recovery_grace_until = 0.0
    process._last_recovery_stage = ""
    process._WATCH_TICK = 0.2
    process._game_exe_path = str(orrin)
    saved_pos = corvel.navigation._pos_live_time
    try:
        yield w, orrin
    finally:
        corvel.navigation._pos_live_time = saved_pos   # the walks' positions made the game look alive
        process._last_kill_at = 0.0
        process.disable_restart()
        assert wait_until(lambda: process._live_watchers() == 0, 5.0)
        process._WATCH_TICK = 5.0
        process.set_login_callback(None)
        process._manual_login_needed = False
        process._recovery_fail_streak = 0
        process._recovery_grace_until = 0.0
        process._last_recovery_stage = ""
        window._reset_lock_state()
        w.desktop.unlock()
        for k, v in saved.items():
            config.set(k, "" if v is None else v)


def start_client(w, orrin) -> int:
    assert process.start_game(str(orrin))
    pid = launched(w)
    assert wait_until(lambda: window.find_game_window() != 0, 5.0)
    return pid


def watcher_misses(requests) -> int:
    """The watcher's ticks that looked for the game's window, in a run of desktop requests: each tick
    opens with its power-status question and looks for the window after its pause check. The requests
    before the first power question belong to a tick that began earlier."""
    ticks = [[]]
    for method, _ in requests:
        if method == "power":
            ticks.append([])
        elif method in ("createprocess", "taskkill", "shellexecute"):
            break                      # the relaunch has begun
        else:
            ticks[-1].append(method)
    return sum(1 for t in ticks if "windows" in t)


def test_a_crash_is_relaunched_on_the_third_tick_and_logged_back_in(rec, capsys, monkeypatch):
    w, orrin = rec
    pid = start_client(w, orrin)
    config.set("game_paused", "True")  # the ticks idle until the crash is complete
    process.enable_restart(str(orrin))
    assert process._game_pid == pid
    t0 = time.monotonic()
    os.kill(pid, signal.SIGKILL)       # the client crashes: its window goes with it
    assert wait_until(lambda: not alive(pid) and window.find_game_window() == 0, 5.0)
    # The pause ends inside the answer to a tick's opening question, so the count starts with a whole
    # tick: neither a tick begun before nor the link drop's own look for a closed game (which counts
    # no miss, and on a loaded machine may come only after the pause) stands before it.
    power = desktop.DESKTOP_COMMANDS["power"]
    marks = []

    def unpause_in_the_answer(d, ctx, args):
        if d is w.desktop and not marks:
            marks.append(len(d.requests) - 1)
            config.set("game_paused", "False")  # from here on every tick misses the window
        return power(d, ctx, args)
    monkeypatch.setitem(desktop.DESKTOP_COMMANDS, "power", unpause_in_the_answer)
    assert wait_until(lambda: len(pp.area(w).launches) == 2, 20.0)
    assert time.monotonic() - t0 >= clock.real(3 * 0.2), "three ticks of misses first"
    assert watcher_misses(list(w.desktop.requests)[marks[0]:]) == 3, "relaunched by the third tick that missed"
    assert wait_until(lambda: not process._recovery_active, 60.0)
    assert rc.screen(w) == "world", "the login walk brought the character in"
    assert process._last_recovery_stage == ""
    assert process._recovery_fail_streak == 0
    assert process.is_recovering(), "the grace window follows the recovery"
    out = capsys.readouterr().out
    assert "[process] Game window lost and process dead \u2014 restarting." in out
    assert "crash recovery: killing and relaunching the game" in out
    assert len(pp.area(w).launches) == 2, "relaunched once"


def test_two_concurrent_requests_kill_and_launch_once(rec, capsys):
    w, orrin = rec
    start_client(w, orrin)
    results = []
    threads = [threading.Thread(target=lambda: results.append(process.restart_and_login(True))) for _ in range(2)]
    for t in threads:
        t.start()
        time.sleep(0.3)
    for t in threads:
        t.join(90)
    assert sorted(results) == [False, True]
    assert len(pp.area(w).launches) == 2, "the first client and one relaunch"
    assert "restart_and_login already running on another thread \u2014 skipping this duplicate request" in \
        capsys.readouterr().out


def test_a_login_routine_that_asks_for_a_recovery_gets_false_without_deadlock(rec):
    w, orrin = rec
    start_client(w, orrin)
    inner = []

    def login():
        inner.append(process.restart_and_login(True))
        return corvel.actions.login_to_game()

    process.set_login_callback(login)
    assert process._login_callback is login
    assert process.restart_and_login(True) is True
    assert inner == [False]
    assert rc.screen(w) == "world"


def test_a_login_routine_answering_no_login_needed_is_success_and_in_place_hands_it_back(rec):
    w, orrin = rec
    start_client(w, orrin)
    process.set_login_callback(lambda: corvel.actions.NO_LOGIN_NEEDED)
    assert process.login_in_place() is corvel.actions.NO_LOGIN_NEEDED
    assert process._recovery_fail_streak == 0
    process.set_login_callback(lambda: 0)
    assert process.login_in_place() is False
    assert process._recovery_fail_streak == 1
    assert len(pp.area(w).launches) == 1, "nothing was killed or relaunched"


def test_while_locked_nothing_is_killed_and_nothing_latches(rec):
    w, orrin = rec
    pid = start_client(w, orrin)
    w.desktop.lock()
    for _ in range(4):
        assert process.restart_and_login(True) is False
    assert alive(pid)
    assert process._recovery_fail_streak == 0 and not process.manual_login_needed()
    assert len(pp.area(w).launches) == 1


def test_a_disable_and_enable_within_one_tick_leave_one_watcher(rec):
    w, orrin = rec
    process._WATCH_TICK = 0.5
    process.enable_restart(str(orrin))
    process.disable_restart()
    process.enable_restart(str(orrin))
    time.sleep(clock.real(1.2))
    assert process._live_watchers() == 1
    assert corvel._base.thread_names().count("corvel-process-watcher") == 1
    assert process._restart_enabled and process._running


# ---- the watcher's freeze check ---------------------------------------------------------------------

READS = ("playerpos", "playerhp", "mobsnap", "whoami", "mapid")


def thaw_at_the_relaunch(w, stop: threading.Event) -> threading.Thread:
    """The relaunched client reports again: the silence ends with the second launch."""
    def body():
        while not stop.is_set():
            if len(pp.area(w).launches) >= 2:
                for word in READS:
                    w.faults.refuse.pop(word, None)
                return
            time.sleep(0.05)
    t = threading.Thread(target=body, daemon=True)
    t.start()
    return t


@pytest.fixture
def watched(rec):
    """The character in the world and read alive a moment ago; then the game really goes silent (no
    position, HP or character read answers) and the freeze check runs with a 1 s threshold."""
    w, orrin = rec
    pid = start_client(w, orrin)
    assert corvel.actions.login_to_game() is True
    with w.lock:
        x, y = w.state.player.tile
    corvel.navigation._walk_straight(x + 3, y, timeout=10.0)   # a step the game reports: alive
    assert time.monotonic() - corvel.navigation._pos_live_time < 5.0, "read alive"
    for word in READS:
        w.faults.refuse[word] = "BUSY"
    config.set("freeze_restart_after", "1")
    stop = threading.Event()
    thaw = thaw_at_the_relaunch(w, stop)
    try:
        yield w, orrin, pid
    finally:
        stop.set()
        thaw.join(5)


def test_a_hung_window_is_relaunched_after_three_verdicts(watched, capsys):
    w, orrin, pid = watched
    w.desktop.set_game(hung=True)
    process.enable_restart(str(orrin))
    assert wait_until(lambda: len(pp.area(w).launches) == 2, 30.0)
    assert not alive(pid)
    assert wait_until(lambda: not process._recovery_active, 60.0)
    out = capsys.readouterr().out
    assert "process alive, window is HUNG (Not Responding). Killing and relaunching it." in out
    assert "The game is frozen. Restarting it." in rc.spoken(w) or "[speak] The game is frozen. Restarting it." in out
    assert rc.screen(w) == "world"


def test_a_client_that_freezes_while_a_death_recovery_runs_is_relaunched_and_said_once(watched, capsys):
    """A death recovery owns the character (its respawn menu holds the keys) when the client freezes: the
    frozen client is relaunched all the same, and the freeze is said once, by the relaunch."""
    w, orrin, pid = watched
    corvel.actions._death_recovering.set()
    try:
        w.desktop.set_game(hung=True)
        process.enable_restart(str(orrin))
        assert wait_until(lambda: len(pp.area(w).launches) == 2, 30.0), "the frozen client was never relaunched"
        assert not alive(pid)
        assert wait_until(lambda: not process._recovery_active, 60.0)
    finally:
        corvel.actions._death_recovering.clear()
    out = capsys.readouterr().out
    assert out.count("[speak] The game is frozen. Restarting it.") == 1, out
    assert "a death recovery owns the character" not in out
    assert len(pp.area(w).launches) == 2
    assert rc.screen(w) == "world"


def test_a_hidden_window_with_a_live_process_is_left_alone(watched):
    w, orrin, pid = watched
    w.desktop.set_game(hidden=True)
    process.enable_restart(str(orrin))
    time.sleep(clock.real(2.0))         # ten ticks
    assert len(pp.area(w).launches) == 1 and alive(pid)
    assert not process.is_recovering()


@pytest.mark.parametrize("answer", ["in the world", "failed"])
def test_a_silent_responding_client_gets_three_in_place_logins_then_a_kill_or_the_latch(watched, capsys, answer):
    """Logins that only find the character in the world fix nothing and count nothing: the fourth
    verdict kills and relaunches. Three that fail are three failed recoveries: the latch."""
    import socket
    w, orrin, pid = watched
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    saved_probes, saved_hold = process._NET_PROBES, config.get("network_hold_max_sec", None)
    process._set_net_probes([("127.0.0.1", listener.getsockname()[1])])   # this computer is online
    process._reset_net_cache()
    config.set("network_hold_max_sec", "0.5")
    answers = []

    def login():
        answers.append(len(pp.area(w).launches))
        if len(pp.area(w).launches) > 1:
            return True                              # the relaunched client logs in
        return corvel.actions.NO_LOGIN_NEEDED if answer == "in the world" else False

    attempts_at = []

    def login_timed():
        attempts_at.append(time.monotonic())
        return login()

    # The grace after each attempt runs its full 45 s (of the engine's clock): the ladder climbs
    # only as the grace lets it.
    process.set_login_callback(login_timed)
    try:
        process.enable_restart(str(orrin))
        if answer == "failed":
            assert wait_until(process.manual_login_needed, clock.real(240.0))
            time.sleep(clock.real(1.0))
        else:
            assert wait_until(lambda: len(pp.area(w).launches) == 2, clock.real(240.0))
            assert wait_until(lambda: not process._recovery_active and answers and answers[-1] == 2, 60.0)
    finally:
        process.disable_restart()
        process._set_net_probes(saved_probes)
        process._reset_net_cache()
        config.set("network_hold_max_sec", "" if saved_hold is None else saved_hold)
        listener.close()
    out = capsys.readouterr().out
    assert answers[:3] == [1, 1, 1], "three logins where the client stood"
    gaps = [b - a for a, b in zip(attempts_at, attempts_at[1:3])]
    assert len(gaps) == 2 and min(gaps) >= clock.real(process._RECOVERY_GRACE_SEC), \
        f"an attempt came inside the grace after the last: {gaps}"
    for n in (1, 2, 3):
        assert f"Trying to log in where it stands (attempt {n}/3)" in out
    if answer == "failed":
        assert "the in-place login did not take (attempt 3/3)" in out
        assert "MANUAL LOGIN NEEDED" in out
        assert len(pp.area(w).launches) == 1 and alive(pid), "the latch holds the kill"
    else:
        assert "so this is NOT fixed (attempt 3/3)" in out
        assert "process alive, hung-state unknown. Killing and relaunching it." in out
        assert not alive(pid)
        assert process._last_recovery_stage == ""


def test_a_crash_behind_the_lock_screen_is_asked_for_without_latching_and_relaunched_once_unlocked(rec, capsys):
    w, orrin = rec
    pid = start_client(w, orrin)
    process.enable_restart(str(orrin))
    w.desktop.lock()
    os.kill(pid, signal.SIGKILL)
    time.sleep(clock.real(3.0))         # five relaunch requests, each refused
    out = capsys.readouterr().out
    assert out.count("the computer is LOCKED \u2014 not killing or relaunching the game") >= 3
    assert not process.manual_login_needed() and process._recovery_fail_streak == 0
    assert len(pp.area(w).launches) == 1
    w.desktop.unlock()
    window._reset_lock_state()          # the lock answer is otherwise held for a minute
    assert wait_until(lambda: len(pp.area(w).launches) == 2, 20.0)
    assert wait_until(lambda: not process._recovery_active, 60.0)
    assert rc.screen(w) == "world"


def test_the_patrol_watchdogs_forced_request_relaunches_a_hung_client(rec, capsys):
    w, orrin = rec
    pid = start_client(w, orrin)
    w.desktop.set_game(hung=True)       # no network hold for a window that does not answer
    process.enable_restart(str(orrin))
    ladder = corvel.patrol._WatchdogLadder(20, "20", 5)
    ladder._backdate(1201.0)            # the whole watchdog time without a kill or a move
    ladder.step(ladder.kill_anchor, ladder.anchor)
    assert len(pp.area(w).launches) == 2, "the recovery ran on the watchdog's thread"
    assert not alive(pid)
    assert rc.screen(w) == "world"
    out = capsys.readouterr().out
    assert out.index("No kills or movement for 20 minutes. Restarting the game.") < \
        out.index("crash recovery: killing and relaunching the game")
