"""pytest fixtures for the practice world (load with `pytest_plugins = ["practice_fixtures"]`).

`world`: a started practice World on a free loopback port, stopped after the test. The
test fails at teardown if the practice world itself broke (a handler or hook raised).
Point the system at it with the settings `agent_host` = world.host, `agent_port` = world.port.
`desktop_call(world, method, *args)` asks its desktop one request directly.

A test runs its world's game clock k times faster (conftest.SUITE_TIME_SCALE, or the test's
`@pytest.mark.time_scale(k)`), and with it the engine of this process when one is loaded, while
`run_py` starts its scripts with the engine's clock at the same scale (CORVEL_TEST_TIME_SCALE):
every game pace and every wait of the engine keep their proportions while the flow takes 1/k of the
time.
"""

from __future__ import annotations

import socket
import sys
from pathlib import Path

import pytest

_ROOT = Path(__file__).resolve().parents[2]
if str(_ROOT) not in sys.path:
    sys.path.insert(0, str(_ROOT))

from conftest import time_scale_of  # noqa: E402
from practice_world import World, clock, protocol  # noqa: E402


def desktop_call(world, method, *args):
    """One request on a fresh desktop channel, as the stand-in platform asks it: (id, status, payload)."""
    with socket.create_connection(world.endpoint, timeout=2) as c:
        c.sendall(b"HELLO desktop\n")
        f = c.makefile("rb")
        assert f.readline().startswith(b"READY desktop")
        c.sendall(protocol.request_line(5, method, *map(str, args)))
        return protocol.parse_reply(f.readline())


def _engine_in_this_process():
    """corvel's runtime probes when a test of this process drives the engine itself, else None."""
    corvel = sys.modules.get("corvel")
    return getattr(corvel, "_base", None) if corvel is not None else None


@pytest.fixture
def world(request):
    scale = time_scale_of(request)
    engine = _engine_in_this_process()
    if scale != 1.0:
        clock.set_scale(scale)
        if engine is not None:
            engine.set_time_scale(scale)
    try:  # the next test of this process starts at real speed, however this one ends
        w = World()
        w.start(port=0)
        try:
            yield w
        finally:
            w.stop()
    finally:
        if scale != 1.0:
            clock.reset()
            if engine is not None:
                engine.set_time_scale(1.0)
    assert not w.errors, "the practice world failed:\n" + "\n".join(w.errors)
