"""The game's agent stops answering while its client runs: the example farm on the practice farm, whose
agent refuses its lines for a while (the client's window and process stay, and the farm's monsters go
on hitting the character). Judged from the world's record and what the user heard: the outage is said
first, once, by its name, and nothing blames another cause; no key goes into the game while it lasts;
when the agent answers the memory reader is back at once and the farm kills again; a death during the
outage is found and the character respawned before the farm goes on (a long outage: test_agent_outage_long.py);
an outage right after a relaunch, within the grace that follows it, is said as any other."""

from __future__ import annotations

import time

import pytest

from death_fixtures import (Farm, fresh_root, killing_on_the_quarry_since, output, record,  # noqa: F401
                            wait_until, world)
from practice_world import clock, outage
from practice_world import run_control as rc
from practice_world.commands import health
from test_closed_game import (IN_FLIGHT, fault_mid_farm, keys_pressed, logged_back_in_after_a_close, requests_since,
                              said_at)

AGENT_OUT = "The game's agent is not answering."
# What the farm said about the outage before it knew the agent was out.
WRONG_CAUSES = ("No mobs here", "adar", "Something is open", "No kills or movement", "getting no speech",
                "has closed", "seems frozen", "froze", "frozen", "Not farming", "kills in", "has not moved",
                "Something is wrong", "A menu is open", "Trying to log back in")
VK_S, VK_W, VK_ENTER = 83, 87, 13


def farming_then_agent_away(world, run):
    """Farms until the farm kills, then takes the agent away: (game time, said so far, desktop requests so far)."""
    return fault_mid_farm(world, run, outage.agent_away)


def agent_back_after(world, mark, game_seconds: float) -> float:
    """Brings the agent back `game_seconds` after the outage began; the game time it came back."""
    time.sleep(max(0.0, clock.real(mark[0] + game_seconds - clock.now())))
    outage.agent_back(world)
    return clock.now()


def said_since(world, mark) -> list[str]:
    return rc.spoken(world)[mark[1]:]


def said_first_once_and_nothing_else_blamed(said: list[str], r) -> None:
    assert said[:1] == [AGENT_OUT], (said, output(r))
    assert said.count(AGENT_OUT) == 1, ("one outage, one line", said, output(r))
    wrong = [s for s in said if any(w in s for w in WRONG_CAUSES)]
    assert not wrong, f"blamed another cause: {wrong} (all said: {said})"


def no_key_while_out(world, mark, back: float) -> None:
    """Nothing pressed from the line on until the agent answers again, a key on its way aside."""
    requests = requests_since(world, mark[2])
    said = said_at(requests, AGENT_OUT)
    assert said is not None and said > mark[0]
    pressed = keys_pressed(requests, said + IN_FLIGHT, back)
    assert not pressed, f"keys went into the game while its agent was out (game time, vk): {pressed}; said {said}"


def mob_vision_asked_since(world, since: float) -> float | None:
    """When the engine first asked the agent for the monsters after game time `since`."""
    return next((r.at for r in world.requests_for("mobsnap") if r.at > since), None)


def test_an_agent_outage_is_said_first_once_by_name_and_nothing_is_pressed_until_it_answers(tmp_path, world):
    run = Farm(fresh_root(tmp_path, world), game_minutes=6.0)
    mark = farming_then_agent_away(world, run)
    back = agent_back_after(world, mark, 45.0)
    assert wait_until(lambda: killing_on_the_quarry_since(world, back), 150, run), "the farm kills again"
    assert run.running(), "the run goes on"
    run.stop()
    r = run.wait()
    said_first_once_and_nothing_else_blamed(said_since(world, mark), r)
    no_key_while_out(world, mark, back)
    assert "Traceback" not in r.stderr, output(r)


def test_a_death_during_the_outage_is_found_when_the_agent_answers_and_the_farm_goes_on(tmp_path, world):
    """A monster's hit takes the character low as the agent goes, and the farm's damage does the rest
    while nothing can see it: the death's two lines are spoken to nobody."""
    run = Farm(fresh_root(tmp_path, world), game_minutes=8.0)
    mark = farming_then_agent_away(world, run)
    with world.lock:
        hp = world.state.player.hp
    health.burst(world, max(0, hp - 1000))          # 40 game seconds of the farm's damage left
    assert wait_until(lambda: record(world)["died_at"], 120), "the character died during the outage"
    back = agent_back_after(world, mark, 90.0)
    respawned = wait_until(lambda: any(t > back for t in record(world)["respawned_at"]), 120, run)
    killing = respawned and wait_until(lambda: killing_on_the_quarry_since(world, back), 200, run)
    run.stop()
    r = run.wait()
    assert respawned and killing, ("respawned and the farm kills again", said_since(world, mark), output(r))
    rec = record(world)
    assert len(rec["died_at"]) == 1 and rec["died_at"][0] < back, rec
    # The dead character took the respawn menu's keys only: no attack, no walk before the respawn.
    other = [(round(t - back, 2), vk, rep) for t, vk, rep in rec["keys_while_dead"]
             if t > back + IN_FLIGHT and (rep or vk not in (VK_S, VK_W, VK_ENTER))]
    assert not other, f"keys other than the menu's went to the dead character (s after the agent was back): {other}"
    said_first_once_and_nothing_else_blamed(said_since(world, mark), r)
    no_key_while_out(world, mark, back)
    assert "Traceback" not in r.stderr, output(r)


LOGGED_BACK_IN = "Logged back in."
RECOVERY_GRACE = 45.0  # game seconds after a relaunch's login in which the run stands down for it


@pytest.mark.parametrize("after_login", [5.0, 30.0], ids=["right after the login", "running past the grace"])
def test_an_agent_outage_soon_after_a_relaunch_is_said_first_once_by_name(tmp_path, world, after_login):
    """The client closes mid-farm, is relaunched and logged back in, and its new agent stops answering
    `after_login` game seconds later, while the run still stands in the relaunch's grace: the outage
    is said first and once, nothing blames another cause (the radar, a mute reader, an empty farm)
    during it or after the grace, no key goes in, and when the agent answers the farm kills again."""
    run, closed = logged_back_in_after_a_close(tmp_path, world, 8.0)
    assert wait_until(lambda: LOGGED_BACK_IN in said_since(world, closed), 60, run), said_since(world, closed)
    logged_in_at = said_at(requests_since(world, closed[2]), LOGGED_BACK_IN)
    time.sleep(max(0.0, clock.real(logged_in_at + after_login - clock.now())))
    with world.lock:
        mark = (clock.now(), len(world.desktop.spoken), len(world.desktop.requests))
    assert mark[0] < logged_in_at + RECOVERY_GRACE, "the outage began within the relaunch's grace"
    outage.agent_away(world)
    back = agent_back_after(world, mark, 45.0)
    assert wait_until(lambda: killing_on_the_quarry_since(world, back), 150, run), "the farm kills again"
    run.stop()
    r = run.wait()
    said_first_once_and_nothing_else_blamed(said_since(world, mark), r)
    no_key_while_out(world, mark, back)
    assert "Traceback" not in r.stderr, output(r)
