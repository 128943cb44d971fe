"""Interval timers: a key or a call repeated in the background under a name.

A key interval presses its key one period after it is set and every period after that, until it is
deleted. An interval deleted or replaced while its action runs never acts again (only the new action
does); clear_intervals and stop leave nothing that acts afterwards; a callable that raises stops its
interval after that call, is reported as the timer thread's error and stays registered.
"""

from __future__ import annotations

import threading
import time

import pytest

import corvel
from desktop_fixtures import game, key_events, wait_until, world  # noqa: F401

VK_Y, VK_5 = 89, 53


@pytest.fixture(autouse=True)
def no_intervals_left():
    corvel.clear_intervals()
    yield
    corvel.clear_intervals()


def presses(w, vk):
    return sum(1 for e in key_events(w) if e.vk == vk and e.down)


@pytest.mark.time_scale(1)   # counts presses against real time
@pytest.mark.parametrize("value, vk", [("y", VK_Y), (5, VK_5)])
def test_a_key_interval_presses_each_period_from_one_period_on_until_deleted(game, value, vk):  # noqa: F811
    corvel.set_interval("buff", value, 0.4)
    time.sleep(0.15)
    assert presses(game, vk) == 0, "the first press comes one period after the call"
    assert wait_until(lambda: presses(game, vk) >= 2, 5.0)
    corvel.del_interval("buff")
    pressed = presses(game, vk)
    time.sleep(1.0)
    assert presses(game, vk) == pressed
    assert corvel._intervals == {}


@pytest.mark.parametrize("how", ["deleted", "replaced"])
def test_an_interval_changed_while_its_action_runs_never_acts_again(how):
    entered, release = threading.Event(), threading.Event()
    old_calls, new_calls = [], []

    def slow():
        old_calls.append(time.monotonic())
        entered.set()
        release.wait(5.0)

    corvel.set_interval("chore", slow, 0.02)
    assert entered.wait(5.0)
    if how == "deleted":
        corvel.del_interval("chore")
    else:
        corvel.set_interval("chore", lambda: new_calls.append(1), 0.02)
    release.set()
    time.sleep(0.5)
    assert len(old_calls) == 1
    if how == "deleted":
        assert corvel._intervals == {}
        assert new_calls == []
    else:
        assert corvel._intervals == {"chore": 0.02}
        assert len(new_calls) >= 3


def test_clear_intervals_leaves_nothing_that_acts_afterwards():
    calls = {name: [] for name in ("a", "b", "c")}
    for name, seen in calls.items():
        corvel.set_interval(name, lambda seen=seen: seen.append(1), 0.01)
    assert wait_until(lambda: all(len(seen) >= 3 for seen in calls.values()), 5.0)
    corvel.clear_intervals()
    counted = {name: len(seen) for name, seen in calls.items()}
    time.sleep(0.3)
    assert {name: len(seen) for name, seen in calls.items()} == counted
    assert corvel._intervals == {}
    corvel.del_interval("never set")  # unknown names and an empty table are fine
    corvel.clear_intervals()


def test_a_raising_callable_is_called_three_times_then_never_and_stays_registered(capsys):
    calls = []

    def third_time_fails():
        calls.append(1)
        if len(calls) == 3:
            raise RuntimeError("the third call fails")

    corvel.set_interval("flaky", third_time_fails, 0.02)
    assert wait_until(lambda: len(calls) >= 3, 5.0)
    time.sleep(0.3)
    assert len(calls) == 3
    assert corvel._intervals == {"flaky": 0.02}
    printed = []

    def reported():  # the report reaches sys.stdout through the console's drain thread
        printed.append(capsys.readouterr().out)
        return "RuntimeError: the third call fails" in "".join(printed)

    assert wait_until(reported, 3.0)
    assert "Exception in thread Thread-" in "".join(printed)


def test_no_interval_acts_once_stop_has_returned(run_py, bot_root):
    r = run_py.ok("""
        import time, corvel
        calls = []
        corvel.set_interval("chore", lambda: calls.append(1), 0.01)
        corvel.set_interval("key", "y", 0.01)
        while len(calls) < 3:
            time.sleep(0.01)
        corvel.stop()
        counted = len(calls)
        time.sleep(0.3)
        print(len(calls) == counted, corvel._intervals)
    """, root=bot_root)
    assert r.stdout.splitlines()[-1] == "True {}"
