"""The gem craftsman, the forger and the blacksmith against the practice world over loopback TCP:
each command's truth value and sentence, and the gem walk with a ceiling below every row."""

from __future__ import annotations

import corvel
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import crafts
from trade_fixtures import beside, escapes  # noqa: F401


def said(game, text: str) -> bool:
    return wait_until(lambda: text in game.desktop.spoken, 2.0)


def test_master_synth_with_a_ceiling_at_or_below_every_row_reports_none_and_escapes_once(beside):
    game = beside(crafts.CRAFTSMAN, crafts.CRAFTSMAN_ROWS)
    crafts.configure(game, gems=[crafts.Gem("Ruby", 2, 5), crafts.Gem("Opal", 3, 9)])
    before = escapes(game)
    assert corvel.master_synth(2) is True
    assert said(game, "Gem synthesis done. 0 syntheses attempted.")
    assert escapes(game) - before == 1
    with game.lock:
        assert crafts.area(game.state).synthesized == []


def test_master_synth_frag_orders_whole_sets_of_four(beside):
    game = beside(crafts.CRAFTSMAN, crafts.CRAFTSMAN_ROWS)
    crafts.configure(game, shards=[crafts.Gem("Ruby", 1, 7), crafts.Gem("Opal", 1, 8), crafts.Gem("Jade", 1, 3)])
    assert corvel.master_synth_frag() is True
    assert said(game, "Shard synthesis done. 3 gems created.")
    with game.lock:
        a = crafts.area(game.state)
        assert sorted(a.synthesized) == ["Level 1 Opal", "Level 1 Opal", "Level 1 Ruby"]
        assert [s.count for s in a.shards] == [3, 0, 3]


def test_master_weapons_forges_what_fits_the_target_until_the_crystals_run_out(beside):
    game = beside(crafts.FORGER, crafts.FORGER_ROWS)
    crafts.configure(game, crystals=1, boost_runes=2, equipment=[
        crafts.Gear("Iron Helm", 2, worn=True), crafts.Gear("Iron Sword", 4), crafts.Gear("Iron Boots", 5)])
    assert corvel.master_weapons(5, use_boost_rune=True) is True
    assert said(game, "Not enough enhance crystals")
    assert said(game, "Equipment upgrade done. 1 upgrades attempted.")
    with game.lock:
        assert crafts.area(game.state).forged == [("Iron Sword", 5, True, False)]


def test_make_socket_picks_the_named_item_in_the_socket_menu(beside):
    game = beside(crafts.BLACKSMITH, crafts.BLACKSMITH_ROWS)
    crafts.configure(game, socketable=["Iron Sword", "Iron Helm"])
    assert corvel.make_socket("HELM") is True
    with game.lock:
        assert crafts.area(game.state).socketing == ["Iron Helm"]
