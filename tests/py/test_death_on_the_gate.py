"""A death on the farm's gate as a restock trip crosses it: the example farm script on the practice farm
respawns, the trip stands down, and the example's resume restocks in the city before it walks back, so
the character comes back to the farm with its potions (death_fixtures.py)."""

from __future__ import annotations

import pytest

from death_fixtures import (IN_FLIGHT, QUARRY, Farm, fresh_root, no_walking_key_reached_the_menu, on_the_quarry,
                            output, record, wait_until, world)  # noqa: F401  (the fixture)
from practice_world.commands import death


VK_W, VK_V = 87, 86


def crossing_the_north_gate(w) -> bool:
    """The restock trip holds the way up on Old Quarry's northern rows: its crossing of the gate."""
    from practice_world.commands import keys as game_keys
    with w.lock:
        return (w.state.map_id == QUARRY and w.state.player.tile[1] <= 3
                and VK_W in game_keys.area(w.state).held)


def red_on_arrival(w) -> int | None:
    """The red potions in the bag as the character stands on the farm map, else None."""
    from practice_world.commands import bag
    with w.lock:
        return bag.total(w.state, "Large Red Potion") if w.state.map_id == QUARRY else None


def test_a_death_on_the_gate_as_the_trip_crosses_respawns_the_trip_stands_down_and_the_resume_restocks_first(
        tmp_path, world):
    from practice_world.commands import health
    health.set_stock(world, red=5, blue=60)   # below the example's restock_hp_min: a trip at once
    run = Farm(fresh_root(tmp_path, world), game_minutes=4.0)
    assert wait_until(lambda: crossing_the_north_gate(world), 240, run), "the trip walked onto the north gate"
    death.kill(world, "Quarry Mite")
    if not wait_until(lambda: record(world)["respawned_at"], 60, run):
        rec = record(world)
        keys = [(round(t - rec["died_at"][0], 2), vk) for t, vk, _ in rec["keys_while_dead"]]
        pytest.fail(f"the respawn menu was never answered; keys the dead character took: {keys}\n"
                    + output(run.wait()))
    # The resume walks back to the farm map: from the death to there is all the checks read.
    arrival = []
    wait_until(lambda: arrival.append(red_on_arrival(world)) or arrival[-1] is not None, 240, run)
    run.stop()
    r = run.wait()
    rec = record(world)
    died = rec["died_at"][0]
    # The respawn script presses "s" and Enter only: a "w" after the death is the crossing walking on.
    walked = [round(t - died, 2) for t, vk, _ in rec["keys_while_dead"]
              if vk == VK_W and t - died > IN_FLIGHT]
    assert not walked, f"the crossing pressed the way up into the respawn menu at {walked} s after the death"
    no_walking_key_reached_the_menu(rec)
    assert "character DIED" in r.stdout, output(r)
    # From the death to the resume: the trip stood down, with no second crossing and no retry.
    died_line = r.stdout.find("character DIED")
    resumed = r.stdout.find("arming the farm again", died_line)
    assert resumed > died_line, output(r)
    meanwhile = r.stdout[died_line:resumed]
    assert "crossing from here" not in meanwhile and "retrying in" not in meanwhile, meanwhile
    # The resume arms the radar ("v") once the character is back, never into the menu.
    assert not [t for t, vk, _ in rec["keys_while_dead"] if vk == VK_V], "the resume ran while the character lay dead"
    # Respawned in the city with 5 red potions: the resume's trip fills the bag there, and the character
    # reaches the farm with the example's restock_hp_stock, not with a trip still due.
    assert arrival[-1] is not None, ("never back on the farm map", output(r))
    assert arrival[-1] >= 45, f"back on the farm with {arrival[-1]} red potions: the resume did not restock first"
