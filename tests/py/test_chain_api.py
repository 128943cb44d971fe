"""corvel.chain as a farm script sees it, without a game: the built-in tables and constants as data,
a script's own table given as a mapping (its position tests called from C++), ChainFarmer's fields
and look-ups, and the errors a malformed table gives."""

from __future__ import annotations

import pytest

from corvel import chain

OWN = {
    "hubs": ["North Gate", "South Gate"],
    "hub": "Ignored Town",
    "ids": {"North Gate": 1, "South Gate": 2, "Deep Wood": 3},
    "routes": {("North Gate", "Deep Wood"): ["North Gate", "Deep Wood"],
               ("South Gate", "Deep Wood"): ["South Gate", "Deep Wood"]},
    "exits": {("Deep Wood", "North Gate"): (10, 2, "north"), ("Deep Wood", "South Gate"): (10, 98, "south"),
              ("North Gate", "Deep Wood"): (10, 97, "south"), ("South Gate", "Deep Wood"): (10, 3, "north")},
    "restock": {"North Gate": {"storage_x": 5, "storage_npc": "Keeper"},
                "South Gate": {"storage_x": 7, "storage_npc": "Other Keeper"}},
    "bounds": {"Deep Wood": (1, 99, 1, 99)},
    "same_name": {"Deep Wood": ("Wood", lambda x, y: x > 5)},
    "monsters": {"Deep Wood": "Wood Wolf"},
}


def test_the_constants_and_built_in_tables_read_as_data():
    assert (chain.MARION, chain.REEF, chain.CARTER, chain.EXIT_APPROACH_TOL) == (
        "Marion Sea", "Reef Cave", "Carter Plain", 8)
    assert chain.SOUTHERN["exits"][(chain.MARION, chain.REEF)] == (4, 397, "west")
    assert chain.CARTER_CHAIN["monsters"][chain.CARTER] == chain.CENTRAL_CHAIN["monsters"][chain.CARTER]
    assert chain.SOUTHERN["patrol_points"][chain.MARION] == chain.PRAIRIE_PLAIN_PATROL
    assert list(chain.SKELETON_CHAIN["ids"]) == [chain.HIGH, chain.BLACK, chain.SKELETON]
    assert "hub" not in chain.SKELETON_CHAIN and "staging" in chain.CENTRAL_CHAIN
    reef_test = chain.SOUTHERN["same_name"][chain.REEF][1]
    assert (reef_test(100, 100), reef_test(101, 100)) == (True, False)
    with pytest.raises(KeyError):
        chain.SKELETON_CHAIN["hub"]


def test_a_scripts_own_mapping_is_a_table_and_its_hubs_win_over_hub():
    f = chain.ChainFarmer("Deep Wood", OWN, ["Deep Wood", "Deep Wood"])
    assert (f.t, f.hubs, f._hub, f.return_combat) == ("Deep Wood", ["North Gate", "South Gate"], "North Gate",
                                                      {"Deep Wood"})
    assert f._route_for("South Gate") == ["South Gate", "Deep Wood"]
    assert f._restock_params() == {"storage_x": 5, "storage_npc": "Keeper"}
    f._hub = "South Gate"
    assert f._restock_params()["storage_npc"] == "Other Keeper"
    assert f.c["monsters"] == {"Deep Wood": ["Wood Wolf"]}
    assert f.c["same_name"]["Deep Wood"][1](6, 0) is True
    assert chain.ChainFarmer("Deep Wood", chain.ChainTable(OWN)).hubs == ["North Gate", "South Gate"]


def test_a_position_test_that_raises_or_answers_any_object_is_read_as_its_truth():
    calls = []

    def test(x, y):
        calls.append((x, y))
        return [] if x < 0 else "yes"

    t = chain.ChainTable({**OWN, "same_name": {"Deep Wood": ("Wood", test)}})
    probe = t["same_name"]["Deep Wood"][1]
    assert (probe(3, 4), probe(-1, 0)) == (True, False)
    assert calls == [(3, 4), (-1, 0)]


@pytest.mark.parametrize("table, error", [
    ({"routes": {}}, KeyError),                                      # neither hubs nor hub
    ({"hub": "A", "exits": {("A", "B"): (1, 2)}}, ValueError),       # an exit is (x, y, direction)
    ({"hub": "A", "bounds": {"B": (1, 2, 3)}}, ValueError),          # a rectangle is four numbers
    ({"hub": "A", "same_name": {"B": ("B", 5)}}, TypeError),         # a test must be callable
])
def test_a_malformed_table_is_refused_with_the_error_of_its_fault(table, error):
    with pytest.raises(error):
        chain.ChainFarmer("B", table)


def test_a_route_that_is_missing_is_a_key_error_when_it_is_looked_up():
    f = chain.ChainFarmer("Nowhere", {"hub": "A", "routes": {"B": ["A", "B"]}})
    with pytest.raises(KeyError):
        f._route_for("A")
