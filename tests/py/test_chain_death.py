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

    def dies_twice(w) -> None:
        for n in (1, 2):
            before = kills(w)
            deadline = time.monotonic() + 150
            while time.monotonic() < deadline and not (on_reed(w) and armed(w) and kills(w) > before):
                time.sleep(0.1)
            seen["kills_after"].append(kills(w) - before)
            death.kill(w, "Bog Lurker")
            while time.monotonic() < deadline and death.area(w.state).respawns < n:
                time.sleep(0.1)
        before = kills(w)
        deadline = time.monotonic() + 150
        while time.monotonic() < deadline and not (on_reed(w) and armed(w) and kills(w) > before):
            time.sleep(0.1)
        seen["kills_after"].append(kills(w) - before)
        seen["done"] = True
    threading.Thread(target=dies_twice, args=(world,), daemon=True).start()
    root = chain_root(tmp_path / "root", world,
                      "[combat]\ncharacter_class = Elf\nattack_skill_1_key = h\nattack_skill_2_key = j\n")
    stop = f"""
def stop_after_two_returns():
    while visited.count(105) < 2 or visited[-1] != target_id:
        time.sleep(0.1)
    time.sleep({clock.real(20.0)!r})
    corvel.stop()
threading.Thread(target=stop_after_two_returns, daemon=True).start()
"""
    r = run_py.ok(script("Reed Marsh", stop + RUN), root=root, timeout=420)
    assert death.area(world.state).respawns == 2, r.stdout[-4000:]
    assert seen.get("done"), seen
    assert all(n > 0 for n in seen["kills_after"]), f"kills before the first death and after each: {seen}"
    with world.lock:
        assert world.state.map_id == REED


def on_reed(w) -> bool:
    with w.lock:
        return w.state.map_id == REED
