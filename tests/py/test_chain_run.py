"""A chain run against the practice world, in a fresh process: started in the hub it restocks first,
walks the test chain up to its target over an edge crossing and a same-name crossing (proven by the
map number, the target's walls loaded), arrives armed and farms; "true" in auto_quit_requested does
nothing, "True" walks the chain down, closes the game and ends the script with SystemExit
("auto-quit") after the run's shutdown line. The test chain is chain_fixtures.TEST_CHAIN."""

from __future__ import annotations

import pytest

from chain_fixtures import REED, HUB, MARSH, RUN, chain_game, chain_root, crossings, script
from practice_world.commands import keys as game_keys
from practice_world.commands import login

pytest_plugins = ["practice_fixtures"]

def quit_later() -> str:
    """Script lines that set "true" once the patrol farms the target, wait for three of its legs to end
    each one checkpoint interval after the one before (the patrol looks at the setting after a leg, at
    most every 5 s of the game's clock: each such leg end has a look since the one before), then set
    "True". The legs are the patrol's own "arrived" lines, timed on the engine's clock."""
    return """
CHECKPOINT_EVERY = 5.0
class LegEnds:
    # The engine's console lines pass through here: each leg's arrival, on the engine's clock, once
    # the patrol has begun a pass.
    def __init__(self, out):
        self.out, self.patrolling, self.at = out, False, []
    def write(self, text):
        if "[patrol]" in text:
            self.patrolling = True
        elif self.patrolling and "[nav] arrived at" in text:
            self.at.append(corvel._base.monotonic())
        return self.out.write(text)
    def __getattr__(self, name):
        return getattr(self.out, name)
def legs_looked_at_since(legs, since, looks):
    last = since
    while looks:
        ends = [t for t in list(legs.at) if t >= last + CHECKPOINT_EVERY]
        if ends:
            last, looks = ends[0], looks - 1
        else:
            time.sleep(0.05)
def quit_later():
    back_on_target_after(101, settle=0.0)
    legs = LegEnds(sys.stdout)
    sys.stdout = legs
    config.set("auto_quit_requested", "true")
    legs_looked_at_since(legs, corvel._base.monotonic(), 3)
    print("after true on", corvel.current_map_id(), "trips", corvel.actions._last_restock_map or "none")
    config.set("auto_quit_requested", "True")
threading.Thread(target=quit_later, daemon=True).start()
"""


@pytest.fixture
def run(run_py, tmp_path, world):
    chain_game(world, HUB, (62, 47))
    root = chain_root(tmp_path / "root", world)
    return run_py.ok(script("Marsh", quit_later() + RUN), root=root, timeout=240)


def test_from_the_hub_it_restocks_walks_up_armed_farms_and_quits_only_on_true(run, world):
    out = run.stdout
    assert crossings(world) == [(HUB, REED), (REED, MARSH), (MARSH, REED), (REED, HUB)], out[-4000:]
    # The start-up restock ran on the hub, before the first crossing.
    assert "[speak] Checking potions." in out
    assert out.index("[speak] Checking potions.") < out.index("walk_off_map(east) from map 'Brightwater'")
    # The same-name crossing: the announced name stayed, the map number proved it, the walls came.
    fen_to_marsh = out.index("walk_off_map(east) from map 'Reed Marsh'")
    assert "Loaded 7 wall boundaries from 103 Reed Marsh.wall" in out[fen_to_marsh:]
    assert "crossing 'Reed Marsh' -> 'Marsh' FAILED" not in out
    # Armed on arrival, then farming with mob vision on the target.
    with world.lock:
        assert game_keys.MODE_VALUES[game_keys.area(world.state).mode] == "enemies"
        assert login.ATTACK_MODES[login.area(world.state).attack_mode] == "pacifist mode with counterattack"
    assert "[hunt]  mob vision ON (reading monster positions from the client)" in out[fen_to_marsh:]
    # "true" asked for nothing; "True" left, closed the game and ended the script after the shutdown.
    assert "after true on 103 trips none" in out
    said = out.index("[speak] Auto quit requested. Leaving the farm chain before closing.")
    assert out.index("after true on") < said, "the quit began before the exact \"True\""
    shutdown = out.index("[chain]  Marsh chain script shutting down")
    assert said < shutdown < out.index("exit: auto-quit")
    assert "run returned" not in out
    assert world.desktop.processes[world.desktop.game_pid].exit_code == 0, "the game was closed"
