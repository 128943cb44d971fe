"""The marketplace, the buyers and the shard market against the practice world over loopback TCP:
each command's truth value and sentence, and the buyer's walk ending at its cap."""

from __future__ import annotations

import corvel
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import bag, market
from trade_fixtures import beside, escapes  # noqa: F401

RUBY = "Level 1 Ruby Shard"


def said(game, text: str) -> bool:
    return wait_until(lambda: text in game.desktop.spoken, 2.0)


def test_search_items_finds_a_listed_item_and_reports_one_past_the_last_page(beside):
    game = beside(market.MARKETPLACE, market.MARKET_ROWS)
    market.configure(game, wares=[market.Ware("Iron Ore", "Materials", 20), market.Ware("Wolf Pup", "Fusion beasts", 900),
                                  market.Ware("Hearthstone", "Fusion beasts", 500)])
    corvel.search_items("Hearthstone", "Dragon Egg", category="Fusion beasts")
    spoken = [t for t in game.desktop.spoken if t.split(":")[0] in ("Searching for", "Found", "Not found")]
    # Hearthstone is the last row: it is heard beside "last page" and still counts as found.
    assert spoken == ["Searching for: Hearthstone", "Found: Hearthstone", "Searching for: Dragon Egg",
                      "Not found: Dragon Egg"], game.desktop.spoken


def test_open_market_on_all_goods_in_any_case_presses_enter_on_the_first_category(beside):
    game = beside(market.MARKETPLACE, market.MARKET_ROWS)
    market.configure(game, wares=[market.Ware("Iron Ore", "Materials", 20)])
    assert corvel.open_market("ALL GOODS") is True, game.desktop.spoken
    with game.lock:
        assert market.area(game.state).category == "All goods"


def test_sell_collection_sells_each_pile_by_its_count_until_the_buyer_has_nothing_left(beside):
    game = beside("Aquaculture Buyer", [])
    market.configure(game, buyers={"Aquaculture Buyer": "fish"},
                     piles={"fish": [market.Catch("Carp", 12, 30), market.Catch("Bass", 3, 45)]})
    assert corvel.sell_collection() is True
    assert said(game, "All fish sold")
    with game.lock:
        a = market.area(game.state)
        assert sorted(a.sold) == [("Bass", "3"), ("Carp", "12")]
        assert a.balance == 12 * 30 + 3 * 45


def test_sell_collection_stops_at_its_cap_when_the_end_line_never_comes(beside):
    game = beside("Herb Buyer", [])
    market.configure(game, buyers={"Herb Buyer": "herb"},
                     piles={"herb": [market.Catch("Arnebia Root", 7, 5, restricted=True)]})
    before = escapes(game)
    assert corvel.sell_collection("Fish") is False       # anything but "fish" is the herb buyer
    assert escapes(game) - before == 1
    assert not any(t.endswith(" sold") for t in game.desktop.spoken)
    steps = [r for r in game.requests_for("key") if r.args[0] == "83" and r.args[1] == "1"]
    assert len(steps) == 200


def test_sell_fragments_sells_every_named_pile_and_ends_after_a_quiet_pass(beside):
    game = beside("Shard Broker", [])
    market.configure(game, shard_markets={"Shard Broker": {RUBY: 40, "Level 1 Opal Shard": 30}})
    bag.configure(game, subcategory_rows={"Gem and enhance items": [
        bag.Pile(RUBY, 25, form="name_first"), bag.Pile("Level 1 Opal Shard", 6, form="name_first")]})
    assert corvel.sell_fragments(RUBY) is True
    assert said(game, "Fragment selling done")
    with game.lock:
        assert market.area(game.state).sold == [(RUBY, "9999")]
        assert [p.count for p in bag.area(game.state).subcategory_rows["Gem and enhance items"]] == [0, 6]
    assert corvel.sell_fragments() is False
    assert said(game, "No fragment names specified")
