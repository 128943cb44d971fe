"""clear_bag against the practice world, in a fresh process whose root's parent holds clearbag.txt:
every sub-category swept, listed rows discarded with no Down between two of them, a pile the game
will not throw away left in place, and the count spoken at the end."""

from __future__ import annotations

import pytest

from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world.commands import bag, bag_discard
from practice_world.commands import keys as game_keys

pytest_plugins = ["practice_fixtures"]

VK_DOWN, VK_DELETE = 40, 46


@pytest.fixture
def bag_world(world):
    P = bag.Pile
    bag.configure(world, always_open=True, main="pets", subcategory="Collections", subcategory_prefix=True,
                  potion_rows=[P("Large Red Potion", 50)], other_rows=[P("Spider Silk", 4)],
                  subcategory_rows={
                      "Collections": [P("Wolf Fang", 5), P("Bone", 2)],
                      "Materials": [P("Iron Ore", 3), P("Wolf Fang Tooth", 1), P("Leather", 2)],
                      "Gem and enhance items": [P("Iron Ring", 1), P("Ruby", 1)],
                      "Commonly used": [P("Scroll", 1)],
                  })
    with world.lock:
        d = bag_discard.area(world.state)
        d.whole_stack_above_count, d.row_after, d.kept = True, 0.2, {"Iron Ring"}
        game_keys.area(world.state).panels.clear()
    return world


def test_clear_bag_discards_the_listed_rows_of_every_subcategory_and_says_how_many(run_py, tmp_path, bag_world):
    root = run_root(tmp_path, bag_world)
    # Saved with a byte-order mark; the list file lies beside the root, not in it.
    (tmp_path / "clearbag.txt").write_bytes("\ufeffWolf Fang\n# not a name\n\niron\n".encode("utf-8"))
    (root / "clearbag.txt").write_text("Spider Silk\n", encoding="utf-8")
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + "corvel.start()\ncorvel.clear_bag()\ncorvel.stop()\n", root=root, timeout=240)
    assert "[speak] Clearing bag" in r.stdout
    assert "[speak] Bag cleared. 3 items discarded." in r.stdout, r.stdout
    with bag_world.lock:
        d = bag_discard.area(bag_world.state)
        assert sorted(d.destroyed) == [("Iron Ore", 3), ("Wolf Fang", 5), ("Wolf Fang Tooth", 1)]
        assert "Iron Ring" in d.refused
        left = {k: [p.name for p in v] for k, v in bag.area(bag_world.state).subcategory_rows.items()}
    assert left["Materials"] == ["Leather"]
    assert left["Gem and enhance items"] == ["Iron Ring", "Ruby"]
    assert [p.name for p in bag.area(bag_world.state).other_rows] == ["Spider Silk"], "the root's own list is not read"


def test_without_a_list_nothing_is_pressed(run_py, tmp_path, bag_world):
    root = run_root(tmp_path, bag_world)
    before = len(bag_world.keys)
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + "corvel.clear_bag()\n", root=root, timeout=60)
    assert "[speak] clearbag.txt not found" in r.stdout
    assert len(bag_world.keys) == before
