"""The practice world's spawn clock as a farm has it: each species its own period with some spread,
monsters roaming over open ground about their tiles, a scan that now and then leaves out a live
monster, and a boss with a life of its own (its HP line, its death broadcast, its return)."""

from __future__ import annotations

import time

from practice_fixtures import world  # noqa: F401  (fixture)
from practice_world.commands import farm, spawns
from test_practice_farm_rules import Agent, wait_for


def _delays(world, spawn_id):  # noqa: F811
    """Seconds from each death of the point to its next return, on the world's clock."""
    with world.lock:
        a = spawns.area(world.state)
        kills = [t for i, t in a.kills if i == spawn_id]
        backs = [t for i, t in a.respawns if i == spawn_id]
    return [b - k for k, b in zip(kills, backs)]


def test_each_species_comes_back_after_its_own_period_give_or_take_its_spread(world):  # noqa: F811
    world.set_player(tile=(150, 100))
    spawns.add_spawn_point(world, -31, "Marsh Mite", tile=(152, 100))
    spawns.add_spawn_point(world, -32, "Marsh Brute", tile=(154, 100))
    spawns.configure(world, periods={"Marsh Mite": 0.4, "Marsh Brute": 1.0}, spreads={"Marsh Mite": 0.2})
    for _ in range(6):
        spawns.kill(world, -31)
        assert wait_for(lambda: spawns.standing(world, -31), 5.0)
    spawns.kill(world, -32)
    assert wait_for(lambda: spawns.standing(world, -32), 5.0)
    mite, brute = _delays(world, -31), _delays(world, -32)
    assert len(mite) == 6 and all(0.2 - 0.05 <= d <= 0.6 + 0.2 for d in mite), mite
    assert max(mite) - min(mite) > 0.02, f"no spread: {mite}"
    assert len(brute) == 1 and brute[0] >= 1.0, brute


def test_a_roaming_monster_wanders_about_its_tile_over_open_ground_only(world):  # noqa: F811
    world.set_player(tile=(150, 100))
    spawns.add_spawn_point(world, -33, "Marsh Mite", tile=(152, 100))
    spawns.roam(world, -33, tiles=2, every=0.05, blocked={(153, 100), (152, 101)})
    agent = Agent(world)
    try:
        seen = set()
        deadline = time.monotonic() + 3.0
        while time.monotonic() < deadline and len(seen) < 4:
            e = agent.snapshot().get(-33)
            if e is not None:
                seen.add(e[1])
            time.sleep(0.02)
    finally:
        agent.close()
    assert len(seen) >= 2, seen
    assert all(max(abs(x - 152), abs(y - 100)) <= 2 for x, y in seen), seen
    assert not seen & {(153, 100), (152, 101)}, seen


def test_a_scan_now_and_then_leaves_out_a_live_monster(world):  # noqa: F811
    world.set_player(tile=(150, 100))
    spawns.add_spawn_point(world, -34, "Marsh Mite", tile=(152, 100))
    spawns.configure(world, scan_miss=0.3)
    agent = Agent(world)
    try:
        present = [(-34 in agent.snapshot()) for _ in range(60)]
    finally:
        agent.close()
    assert spawns.standing(world, -34)
    assert 0 < present.count(False) < len(present), present.count(False)
    with world.lock:
        assert len(spawns.area(world.state).missed) == present.count(False)


def scans_while_dead(world, agent, b, name, wanted=2, timeout=5.0):  # noqa: F811
    """Whether the boss was in each scan that the world's record shows was wholly taken while it lay
    dead (dead before the scan was asked, not back when it was answered); scans that its return or
    its next death overlapped say nothing and are left out."""
    seen = []
    deadline = time.monotonic() + timeout
    while len(seen) < wanted and time.monotonic() < deadline:
        with world.lock:
            deaths, dead = len(b.deaths), b.born_at is None
        shown = any(e[2] == name for e in agent.snapshot().values())
        with world.lock:
            if dead and b.born_at is None and len(b.deaths) == deaths:
                seen.append(shown)
    return seen


def test_a_boss_loses_hp_to_the_players_dies_with_the_broadcast_and_stands_again(world):  # noqa: F811
    world.set_player(tile=(150, 100))
    b = spawns.add_boss_life(world, "Gorath the Drowned", tile=(155, 100), hp=6_000_000, life=0.8, period=0.6,
                             line_every=0.2, last_words="The tide takes me")
    agent = Agent(world)
    try:
        first = next(e for e in agent.snapshot().values() if e[2] == "Gorath the Drowned")
        assert wait_for(lambda: b.deaths, 5.0)
        dead_scans = scans_while_dead(world, agent, b, "Gorath the Drowned")
        assert dead_scans and not any(dead_scans), dead_scans
        assert wait_for(lambda: any(e[2] == "Gorath the Drowned" for e in agent.snapshot().values()), 5.0)
    finally:
        agent.close()
    assert first[0] >= 5_000_000, first
    with world.lock:
        said, deaths = list(b.said), len(b.deaths)
    broadcasts = [i for i, line in enumerate(said)
                  if line.startswith("broadcast ; Gorath the Drowned: The tide takes me ")]
    assert len(broadcasts) == deaths, said     # one broadcast a death
    hp_lines = [line for line in said[:broadcasts[0]] if line.endswith(" HP")]   # its first life
    assert len(hp_lines) >= 2 and hp_lines[0].startswith("Gorath the Drowned, "), said
    hps = [int(line.split(", ", 1)[1][:-3].replace(",", "")) for line in hp_lines]
    assert hps == sorted(hps, reverse=True) and hps[-1] < hps[0], hps


def test_the_farm_map_runs_its_own_spawn_clock_from_its_data(world):  # noqa: F811
    d = farm.setup(world, spawn_clock=True)
    c = d["spawn_clock"]
    with world.lock:
        a = spawns.area(world.state)
        periods, spreads = dict(a.periods), dict(a.spreads)
        roams = {p.id: p.roam for p in a.points.values()}
        boss = a.bosses[c["boss"]["name"]]
        boss_hp = world.state.entity(boss.entity_id).hp
    assert len({periods[n] for n in c["species"]}) == len(c["species"]) > 1, periods
    assert all(spreads[n] > 0 for n in c["species"]), spreads
    assert all(roams[s["id"]] == c["roam"]["tiles"] for s in d["spawns"]), roams
    assert a.scan_miss == c["scan_miss"] > 0
    assert boss_hp >= 5_000_000
