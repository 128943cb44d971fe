"""pytest fixtures: the system pointed at a practice world, agent link up, keyboard and window fresh.

`game`: the `world` fixture with corvel's settings aimed at it (so the agent link and the stand-in
platform both talk to it), the agent link attached with its push reader, zero key delays (a test
that cares sets its own), background mode off, no abort pump, the lock detector reset, no line of an
earlier test's game in the speech history. Afterwards every held key is released and the link stopped.

Helpers: `heard(text, since)` waits for a game line containing `text`; `said_since(t)` lists them;
`key_events(world, route)` the key events that reached the game by one route.
"""

from __future__ import annotations

import time

import pytest

from corvel import agentlink, config, keyboard, speech, window
from practice_fixtures import world  # noqa: F401  (re-exported fixture)


def now() -> float:
    """A mark for utterances_since: scripts pass time.monotonic() readings."""
    return time.monotonic()


def said_since(t: float) -> list[str]:
    return [u.text for u in speech.utterances_since(t)]


def heard(text: str, since: float, timeout: float = 3.0) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if any(text in line for line in said_since(since)):
            return True
        time.sleep(0.01)
    return False


def wait_until(pred, timeout: float = 3.0) -> bool:
    deadline = time.monotonic() + timeout
    while not pred():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def key_events(world, route: str | None = None):  # noqa: F811
    return [e for e in world.keys if route is None or e.route == route]


@pytest.fixture
def game(world):  # noqa: F811
    saved = {k: config.get(k, None) for k in ("agent_host", "agent_port", "bg_keypress_hold_ms")}
    config.set("agent_host", world.host)
    config.set("agent_port", world.port)
    saved_delays = (keyboard._delay_down, keyboard._delay_up)
    keyboard.set_delay(0, 0)
    keyboard._background_mode = False
    keyboard._set_check_abort(None)
    window._reset_lock_state()
    agentlink.set_key_strategy("dispatch", True)
    speech._forget_history()  # the last test's game said its rows to this engine too: none is this game's
    assert agentlink.start() is True
    assert world.wait_push_clients(1)
    try:
        yield world
    finally:
        keyboard._background_mode = False
        keyboard._set_check_abort(None)
        world.faults.clear()
        keyboard.release_all()
        assert wait_until(lambda: not keyboard._repeating_keys(), 2.0), keyboard._repeating_keys()
        agentlink.stop()
        keyboard._forget_owed_key_ups()  # owed to this world only
        keyboard._delay_down, keyboard._delay_up = saved_delays
        for k, v in saved.items():
            config.set(k, "" if v is None else v)
