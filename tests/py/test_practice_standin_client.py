"""The practice world with a real program standing in for the game client (processes.real_mode): the
agent lives inside the client, so it answers while that program runs and answers nothing once it has
ended, as when the simulated client's process ends (outage.game_gone). Raw sockets, no system code."""

from __future__ import annotations

import os
import subprocess

import pytest

from desktop_fixtures import wait_until
from practice_fixtures import world  # noqa: F401  (fixture)
from practice_world import processes as pp
from test_practice_world import Raw

pytestmark = pytest.mark.time_scale(1)   # waits on real processes


@pytest.fixture
def start_client(world, tmp_path):  # noqa: F811
    """Starts the stand-in orrin.exe against this world; every one started is killed afterwards."""
    pp.real_mode(world)
    orrin, _ = pp.copy_standins(tmp_path / "Vellmark")
    env = dict(os.environ, CORVEL_PRACTICE_DESKTOP=f"{world.host}:{world.port}")
    started: list[subprocess.Popen] = []

    def start() -> subprocess.Popen:
        p = subprocess.Popen([str(orrin)], env=env, cwd=orrin.parent)
        started.append(p)
        assert wait_until(lambda: pp.game_pid(world) == p.pid, 5.0), "the client came up"
        return p

    try:
        yield start
    finally:
        for p in started:
            p.kill()
            p.wait(5)


def no_agent_answers(world) -> None:  # noqa: F811
    for kind in ("rpc", "events"):
        assert Raw(world.endpoint, kind).ready == b"NOPE\n", f"no agent greets an {kind} line"


def test_a_client_that_ends_takes_its_agent_with_it_and_the_next_client_brings_one(world, start_client):  # noqa: F811
    no_agent_answers(world)              # the simulated client has left: no client, no agent
    first = start_client()
    line = Raw(world.endpoint, "rpc")
    assert line.ready.startswith(b"READY rpc ")
    assert line.call(b"1 ping\n").startswith(b"1 OK ")

    first.kill()
    first.wait(5)
    assert wait_until(lambda: pp.game_pid(world) == 0, 5.0), "the desktop saw the client end"
    assert line.line() == b"", "the agent's open line went with its client"
    no_agent_answers(world)

    start_client()
    again = Raw(world.endpoint, "rpc")
    assert again.ready.startswith(b"READY rpc ")
    assert again.call(b"1 ping\n").startswith(b"1 OK ")
