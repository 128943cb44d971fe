"""A chain's arrival and its crossing gate against the practice world, in a fresh process each: on
the target the character is armed while it still rides its beast, so a monster at the arrival tile
meets a fighter; and a crossing whose walk ends far from the exit tile never presses the map's edge
from there. The test chain is chain_fixtures.TEST_CHAIN."""

from __future__ import annotations

from chain_fixtures import HUB, MARSH, chain_game, chain_root, crossings, script
from practice_world.commands import char_panel, fusion_panel, pets
from practice_world.commands import keys as game_keys

pytest_plugins = ["practice_fixtures"]

VK_V = 86
BEAST = "Bluish White Horse\u2014Cloud"
EXIT = (112, 42)        # Brightwater's exit to Reed Marsh in the test chain


def test_on_arrival_the_character_is_armed_before_the_beast_is_sent_away(run_py, tmp_path, world):
    chain_game(world, MARSH, (50, 40))
    char_panel.configure(world, rows=["{equipment}", "gang none", "load 120/200"])
    pets.configure(world, fusion=96.0, out=False)
    fusion_panel.configure(world, riding=BEAST)
    riding_at_arm: list[str | None] = []

    def on_key(ctx, ev):
        if ev.down and ev.vk == VK_V:
            riding_at_arm.append(fusion_panel.area(ctx.state).riding)
    world.on("key", on_key)
    root = chain_root(tmp_path / "root", world, extra="[session]\nfusion_beast_name = Bluish White Horse\n")
    r = run_py.ok(script("Marsh", 'print("arrived", farmer._walk_route(True))\ncorvel.stop()\n'), root=root,
                  timeout=120)
    assert "arrived True" in r.stdout, r.stdout[-3000:]
    with world.lock:
        assert game_keys.MODE_VALUES[game_keys.area(world.state).mode] == "enemies"
        assert fusion_panel.area(world.state).riding is None, "the beast was sent away on arrival"
    assert riding_at_arm and riding_at_arm[0] == BEAST, \
        f"the radar went to enemies only after the dismount: riding {riding_at_arm}"


def ring_around_the_exit() -> set[tuple[int, int]]:
    """A closed wall 13 tiles west of the exit and round it to the map's east edge."""
    west = {(100, y) for y in range(30, 55)}
    rows = {(x, y) for x in range(100, 119) for y in (30, 54)}
    return west | rows


def test_a_crossing_whose_walk_stops_far_from_the_exit_never_presses_the_edge(run_py, tmp_path, world):
    chain_game(world, HUB, (90, 42))
    ring = ring_around_the_exit()
    with world.lock:
        world.state.walls |= ring
    root = chain_root(tmp_path / "root", world)
    with (root / "scripts" / "wall" / "12 Brightwater.wall").open("a", encoding="utf-8") as f:
        f.write("a ring round the east gate\n100 30-54\n100-118 30\n100-118 54\n")
    r = run_py.ok(script("Marsh", 'print("crossed", farmer._cross("Brightwater", "Reed Marsh"))\ncorvel.stop()\n'),
                  root=root, timeout=180)
    out = r.stdout
    assert "crossed False" in out, out[-3000:]
    with world.lock:
        x, y = world.state.player.tile
    assert max(abs(x - EXIT[0]), abs(y - EXIT[1])) > 8, (x, y)
    assert "not crossing yet: at (" in out and "from the 'Brightwater' exit (112,42)" in out, out[-3000:]
    assert "walk_off_map(east)" not in out, "the edge was pressed from beyond the gate's reach"
    assert crossings(world) == []
