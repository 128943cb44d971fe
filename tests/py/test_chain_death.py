"""A chain run's return after a death against the practice world, in a fresh process: killed on the
test chain's near target (Reed Marsh, one crossing from the hub), the character respawns in its home city, which is off the chain; the recovery
hands over to the chain, which walks over the portal graph to the primary hub, restocks there with a
bag scan and walks the chain back up to the target. The test chain is chain_fixtures.TEST_CHAIN."""

from __future__ import annotations

import time

import pytest

from chain_fixtures import REED, HUB, RUN, armed, chain_game, chain_root, crossings, script, stop_back_on_target, when
from practice_world.commands import death

pytest_plugins = ["practice_fixtures"]
pytestmark = pytest.mark.time_scale(1)   # at ten tiles a second a real-time key-up at a gate is the limit already

HOME_CITY, QUARRY = 105, 102          # Ashen Keep (Gang): a safe map two crossings from the hub
STOP_BACK_ON_TARGET = stop_back_on_target(105)


def kill_soon(w) -> None:
    time.sleep(2.0)   # the patrol has begun its first leg
    death.kill(w, "Bog Lurker")


@pytest.fixture
def run(run_py, tmp_path, world):
    chain_game(world, REED, (20, 57))
    death.configure(world, city_map=HOME_CITY, city_tile=(8, 42))
    when(world, armed, kill_soon)
    root = chain_root(tmp_path / "root", world)
    return run_py.ok(script("Reed Marsh", STOP_BACK_ON_TARGET + RUN), root=root, timeout=240)


def test_after_a_death_off_the_chain_it_returns_through_the_primary_hub(run, world):
    out = run.stdout
    assert death.area(world.state).respawns == 1
    assert crossings(world) == [(HOME_CITY, QUARRY), (QUARRY, HUB), (HUB, REED)], out[-4000:]
    back = out.index("[speak] Back from death. Returning to the farm chain.")
    walk = out.index("[chain]  off the chain \u2014 portal-graph walk to 'Brightwater'")
    assert back < walk < out.index("[speak] Checking potions.", walk), "the hub's restock scans the bag"
    with world.lock:
        assert world.state.map_id == REED
    assert "a death interrupted this journey" not in out[back:]
