"""A chain run's restock checkpoint against the practice world, in a fresh process: farming the test
chain's near target (Reed Marsh, one crossing from the hub), a character whose red potions fall below the restock minimum walks the chain down to
the hub, takes potions from the storehouse there with the chain's NPC places, and walks back up to
farm on. The test chain is chain_fixtures.TEST_CHAIN."""

from __future__ import annotations

import pytest

from chain_fixtures import REED, HUB, RUN, armed, chain_game, chain_root, crossings, script, stop_back_on_target, when
from practice_world.commands import health, storehouse

pytest_plugins = ["practice_fixtures"]

STOP_BACK_ON_TARGET = stop_back_on_target(12)


@pytest.fixture
def run(run_py, tmp_path, world):
    chain_game(world, REED, (20, 57))
    health.set_stock(world, red=40)
    # Once farming, a hit that takes HP under min_hp: one potion, and 39 left is below the minimum of 40.
    when(world, armed, lambda w: health.burst(w, 3000))
    root = chain_root(tmp_path / "root", world)
    return run_py.ok(script("Reed Marsh", STOP_BACK_ON_TARGET + RUN), root=root, timeout=240)


def test_low_potions_walk_down_restock_at_the_hub_and_walk_back_up(run, world):
    out = run.stdout
    assert crossings(world) == [(REED, HUB), (HUB, REED)], out[-4000:]
    said = out.index("[speak] Restock needed. Walking the chain to the city.")
    with world.lock:
        takes = list(storehouse.area(world.state).takes)
        on = world.state.map_id
    assert takes == [("Large Red Potion", "161")], out[said:][-4000:]
    assert on == REED
    assert "could not reach the hub" not in out
    assert "visited [101, 12, 101]" in out
    assert out.index("[speak] Restock needed. Walking the chain to the city.") < out.index("took 161 Large Red Potion")
