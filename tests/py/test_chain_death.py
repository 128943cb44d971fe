"""A chain run's return after a death against the practice world, in a fresh process: killed on the
test chain's near target (Reed Marsh, one crossing from the hub), the character respawns in its home city, which is off the chain; the recovery
hands over to the chain, which walks over the portal graph to the primary hub, restocks there with a
bag scan and walks the chain back up to the target. The test chain is chain_fixtures.TEST_CHAIN."""

from __future__ import annotations

import threading
import time

import pytest

from chain_fixtures import REED, HUB, RUN, armed, chain_game, chain_root, crossings, script, stop_back_on_target, when
from practice_world import clock
from practice_world.commands import death, spawns
from run_flows import UNTIL_STOPPED, StopWhen

pytest_plugins = ["practice_fixtures"]

HOME_CITY, QUARRY = 105, 102          # Ashen Keep (Gang): a safe map two crossings from the hub
STOP_BACK_ON_TARGET = stop_back_on_target(105)


def kill_soon(w) -> None:
    clock.sleep(2.0)   # the patrol has begun its first leg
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


def test_a_chain_run_survives_two_deaths_and_is_armed_and_killing_after_each(run_py, tmp_path, world):
    chain_game(world, REED, (20, 57))
    death.configure(world, city_map=HOME_CITY, city_tile=(8, 42))
    spawns.configure(world, periods={"Bog Rat": 4.0}, corpse_secs=0.5)
    spawns.add_spawn_point(world, -401, "Bog Rat", (24, 57), hp=300, map_id=REED)
    seen = {"kills_after": []}

    def kills(w) -> int:
        with w.lock:
            return len(spawns.area(w.state).kills)

    def respawns(w) -> int:
        with w.lock:
            return death.area(w.state).respawns

    def dies_twice(w) -> None:
        # The world's record paces the flow: a kill on the target while armed, then a death, then the
        # respawn, twice, and farming once more; the run is stopped as soon as that is seen, or once
        # the fail-safe bound has passed with it unseen.
        deadline = time.monotonic() + 360

        def farming_since(before: int) -> bool:
            ok = w.wait_until(lambda: on_reed(w) and armed(w) and kills(w) > before, deadline - time.monotonic())
            seen["kills_after"].append(kills(w) - before)
            return ok
        try:
            for n in (1, 2):
                if not farming_since(kills(w)):
                    return
                death.kill(w, "Bog Lurker")
                if not w.wait_until(lambda: respawns(w) >= n, deadline - time.monotonic()):
                    return
            seen["done"] = farming_since(kills(w))
        finally:
            seen["ended"] = True
    watcher = threading.Thread(target=dies_twice, args=(world,), daemon=True)
    watcher.start()
    root = chain_root(tmp_path / "root", world,
                      "[combat]\ncharacter_class = Elf\nattack_skill_1_key = h\nattack_skill_2_key = j\n")
    stop = UNTIL_STOPPED + """
def stop_once_the_world_showed_it():
    while not stopped():
        time.sleep(0.1)
    corvel.stop()
threading.Thread(target=stop_once_the_world_showed_it, daemon=True).start()
"""
    r = StopWhen(world, root, lambda: seen.get("ended")).run(run_py, script("Reed Marsh", stop + RUN), timeout=420)
    watcher.join(5)
    assert respawns(world) == 2, r.stdout[-4000:]
    assert seen.get("done"), (seen, r.stdout[-4000:])
    assert all(n > 0 for n in seen["kills_after"]), f"kills before the first death and after each: {seen}"
    with world.lock:
        assert world.state.map_id == REED


def on_reed(w) -> bool:
    with w.lock:
        return w.state.map_id == REED
