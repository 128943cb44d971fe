"""No patrol watchdog outlives its farm_patrol call, however the call ends: each call starts its own
"corvel-patrol-watchdog" and its clean-up clears the run flag, which wakes the watchdog's 30 s sleep,
so the thread is gone when the call returns (at the latest moments after).

It uses the practice farm of practice_world/commands/farm.py.
"""

from __future__ import annotations

import pytest

import corvel
from corvel import _base, keyboard
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import farm

WATCHDOG = "corvel-patrol-watchdog"


def watchdogs() -> list[str]:
    return [n for n in _base.thread_names() if n == WATCHDOG]


def ends_by_stop_when(w):
    return corvel.farm_patrol("Quarry", stop_when=lambda: True)


def ends_by_a_failing_on_off_map(w):
    farm.teleport_off(w)
    # The character hears where it landed, as a real run would before its next turn.
    assert wait_until(lambda: (keyboard.keypress("e"),
                               "quarry" not in corvel.current_map().lower())[1], 3.0)

    def back():
        raise ValueError("no road back")
    return corvel.farm_patrol("Quarry", on_off_map=back)


@pytest.mark.parametrize("call, outcome", [
    (ends_by_stop_when, "stop_when"),
    (ends_by_a_failing_on_off_map, ValueError),
])
def test_the_watchdog_ends_with_its_call(game, call, outcome):  # noqa: F811
    farm.setup(game)
    assert watchdogs() == []
    if isinstance(outcome, type):
        with pytest.raises(outcome):
            call(game)
    else:
        assert call(game) == outcome
    assert wait_until(lambda: watchdogs() == [], 2.0), _base.thread_names()


def test_calls_one_after_another_leave_no_watchdog_behind(game):  # noqa: F811
    farm.setup(game)
    for _ in range(3):
        assert corvel.farm_patrol("Quarry", stop_when=lambda: True) == "stop_when"
    assert wait_until(lambda: watchdogs() == [], 2.0), _base.thread_names()


def test_a_stop_condition_that_fires_later_still_takes_the_watchdog_along(game):  # noqa: F811
    farm.setup(game)
    seen = []  # the watchdogs alive at each ask (an assert in here would only count as false)

    def after_a_few_turns():
        seen.append(watchdogs())
        return len(seen) >= 5
    assert corvel.farm_patrol("Quarry", stop_when=after_a_few_turns) == "stop_when"
    assert seen[2] == [WATCHDOG], "the call runs its watchdog while it farms"
    assert wait_until(lambda: watchdogs() == [], 2.0), _base.thread_names()
