"""pytest fixtures for the practice world (load with `pytest_plugins = ["practice_fixtures"]`).

`world`: a started practice World on a free loopback port, stopped after the test. The
test fails at teardown if the practice world itself broke (a handler or hook raised).
Point the system at it with the settings `agent_host` = world.host, `agent_port` = world.port.
"""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

_ROOT = Path(__file__).resolve().parents[2]
if str(_ROOT) not in sys.path:
    sys.path.insert(0, str(_ROOT))

from practice_world import World  # noqa: E402


@pytest.fixture
def world():
    w = World()
    w.start(port=0)
    try:
        yield w
    finally:
        w.stop()
    assert not w.errors, "the practice world failed:\n" + "\n".join(w.errors)
