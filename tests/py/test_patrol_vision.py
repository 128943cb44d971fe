"""Mob vision against the practice world over real loopback TCP: the shared snapshot cache keeps
the agent's `mobsnap` rate at one read per fill however many threads read; the queries and the NPC
tile see the practice world's monsters and NPCs; the example spawn ground gives its one exclusive
elite rectangle; and a species learned just before the end reaches elite_species.json at exit."""

from __future__ import annotations

import json
import re
import threading

import pytest

from conftest import PYTHON  # noqa: F401  (the interpreter the runner uses)
from corvel import config, gamepos, memsafe, navigation, patrol
from desktop_fixtures import game  # noqa: F401  (fixture)
from practice_world import vision
from practice_world.maps import copy_example_map_data, enter_map, load_maps

POSITION = r"(?:^|;)(\d+);(\d+);([^;]+)$"


def stand_at(x, y, map_name):
    navigation._update_position(re.search(POSITION, f"Fen Road;Reed Marsh;{x};{y};{map_name}"))


@pytest.fixture
def marsh(game):  # noqa: F811
    """On Reed Marsh (101) at tile (19, 57), its monsters and NPCs in view, the read gate settled."""
    enter_map(game, load_maps()[101], tile=(19, 57))
    vision.populate(game, 101)
    stand_at(19, 57, "Reed Marsh")
    memsafe.safe_to_read("mobsnap")  # the gate sees the new map name ...
    memsafe._age_map_change(12.0)    # ... and it has settled
    memsafe.note_result(True)  # no failures left over from earlier tests
    assert memsafe.safe_to_read("mobsnap"), memsafe.last_refusal()
    patrol._reset_snap_cache()
    game.clear_requests()
    try:
        yield game
    finally:
        patrol._reset_snap_cache()
        navigation.reset_state()
        game.clear_entities()


def read_together(n, **kw):
    start = threading.Barrier(n)
    got = [None] * n

    def reader(i):
        start.wait()
        got[i] = patrol._snap_cached(**kw)

    threads = [threading.Thread(target=reader, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return got


def test_many_reader_threads_cause_one_mobsnap_per_fill(marsh):
    for round_ in range(1, 4):
        got = read_together(12, max_age=60.0)
        assert len(marsh.requests_for("mobsnap")) == round_
        assert got[0] is not None
        assert all(g == got[0] for g in got)
        assert {"Bog Rat", "Ash Golem", "Demonized Bog Rat"} <= {m.name for m in got[0].mobs}
        patrol._reset_snap_cache()  # the entry is spent: the next round must read once more


def test_non_blocking_readers_never_read(marsh):
    assert read_together(8, max_age=60.0, block=False) == [None] * 8
    assert marsh.requests_for("mobsnap") == []


def test_a_busy_agent_is_unknown_and_no_failure_while_no_window_is_one(marsh):
    marsh.faults.refuse["mobsnap"] = "BUSY"
    assert patrol._snap_cached(max_age=0.0) is None
    assert "failures=" not in memsafe.status()
    marsh.faults.refuse["mobsnap"] = "NOWIN"
    assert patrol._snap_cached(max_age=0.0) is None
    assert "failures=1" in memsafe.status()
    memsafe.note_result(True)


def test_the_queries_see_the_practice_monsters(marsh):
    # The Bog Rat stands at the centre of the normal zone, (19, 60): three tiles south.
    assert patrol.nearest_mob_dist(max_age=0.0) == pytest.approx(3.0)
    assert patrol.mobs_within(3.0, max_age=60.0) == 1
    assert patrol.mobs_within(2.9, max_age=60.0) == 0
    assert patrol.retreat_tile(25) == (19, 32)  # straight away from it
    assert len(marsh.requests_for("mobsnap")) == 1


def test_the_agent_read_position_pins_the_scale_whatever_the_setting(marsh):
    saved = config.get("hunt_world_scale", None)
    config.set("hunt_world_scale", "1200")
    try:
        assert gamepos.available()  # the practice agent's position agreed with the spoken one
        assert patrol._hunt_scale_est() == 1000.0
        assert patrol._hunt_scale_now(19000, 57000, 19, 57) == 1000.0
    finally:
        config.set("hunt_world_scale", "" if saved is None else saved)


def test_the_ferryman_is_found_on_his_fixed_tile(marsh):
    assert patrol.npc_tile_by_name("  MARSH ferryman") == (20, 100)
    assert patrol.npc_tile_by_name("marsh ferryman", (19, 57), 15) is None
    assert patrol.npc_tile_by_name("Bog Rat") is None  # monsters are not NPCs


@pytest.fixture
def map_root(bot_root):
    copy_example_map_data(bot_root / "scripts" / "wall")
    return bot_root


def test_the_example_spawn_ground_has_one_exclusive_elite_rectangle(map_root, run_py):
    r = run_py("""
        from corvel import patrol
        print("OUT", patrol.exclusive_elite_rects("Reed Marsh"))
        print("OUT", [z["type"] for z in patrol.spawn_zones(" reed MARSH")])
        print("OUT", sorted(patrol._elite_species()))
    """, root=map_root)
    assert [l[4:] for l in r.stdout.splitlines() if l.startswith("OUT ")] == [
        "[(135, 150, 20, 40)]",
        "['normal', 'small', 'big_elite', 'elite', 'super', 'boss']",
        "['ash golem', 'great ape']",
    ]


def test_a_species_learned_within_a_minute_of_the_last_save_is_written_at_exit(map_root, run_py):
    run_py("""
        from corvel import config, patrol
        config.set("elite_species_learn", "on")
        for name in ("Marsh Wisp", "Bog Rat"):
            for x in (0, 20, 40):
                patrol._note_elite_species(name, x, 0)
    """, root=map_root)
    written = json.loads((map_root / "scripts" / "wall" / "elite_species.json").read_text(encoding="utf-8"))
    assert written == {"species": ["ash golem", "bog rat", "great ape", "marsh wisp"]}
