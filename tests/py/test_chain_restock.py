"""A chain run's restock checkpoint against the practice world, in a fresh process: farming the test
chain's near target (Reed Marsh, one crossing from the hub), a character whose red potions fall below the restock minimum walks the chain down to
the hub, takes potions from the storehouse there with the chain's NPC places, and walks back up to
farm on. The test chain is chain_fixtures.TEST_CHAIN."""

from __future__ import annotations

import pytest

from chain_fixtures import REED, HUB, RUN, chain_game, chain_root, crossings, script, when
from practice_world.commands import health, storehouse
from practice_world.commands import keys as game_keys

pytest_plugins = ["practice_fixtures"]

STOP_BACK_ON_TARGET = """
def stop_when_back():
    back_on_target_after(12, settle=1.0)
    corvel.stop()
threading.Thread(target=stop_when_back, daemon=True).start()
"""


def armed(w) -> bool:
    with w.lock:
        return game_keys.MODE_VALUES[game_keys.area(w.state).mode] == "enemies"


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
