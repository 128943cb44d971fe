"""A long outage of the game's agent while its client runs (180 game seconds, longer than every
back-off and throttle of the memory reader): when the agent answers, mob vision reads again at once and
the farm kills on, with the outage said first and once and no key pressed meanwhile. Judged from the
world's record and what the user heard."""

from __future__ import annotations

from death_fixtures import Farm, fresh_root, killing_on_the_quarry_since, output, wait_until, world  # noqa: F401
from test_agent_outage import (agent_back_after, farming_then_agent_away, mob_vision_asked_since, no_key_while_out,
                               said_first_once_and_nothing_else_blamed, said_since)


def test_a_long_outage_ends_with_the_memory_reader_back_at_once_and_the_farm_killing_on(tmp_path, world):
    """180 game seconds without the agent, longer than every back-off and throttle of the reader."""
    run = Farm(fresh_root(tmp_path, world), game_minutes=8.0)
    mark = farming_then_agent_away(world, run)
    back = agent_back_after(world, mark, 180.0)
    assert wait_until(lambda: mob_vision_asked_since(world, back), 60, run), "mob vision asked again"
    killing = wait_until(lambda: killing_on_the_quarry_since(world, back), 150, run)
    running = run.running()
    run.stop()
    r = run.wait()
    assert killing and running, ("the farm kills again and the run goes on", said_since(world, mark), output(r))
    # At once: the reader's next look after the link is back, not its minute of back-off.
    assert mob_vision_asked_since(world, back) - back < 10.0, output(r)
    said_first_once_and_nothing_else_blamed(said_since(world, mark), r)
    no_key_while_out(world, mark, back)
    assert "re-attach failed" not in r.stdout.split("the game's agent answers again", 1)[-1], output(r)
    assert "Traceback" not in r.stderr, output(r)
