"""The farm benchmark's journeys: trips and deaths cut from a small record of the world's ticks."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
import farm_journeys  # noqa: E402

FARM, CITY = 102, 12


def walk(t0, map_id, tiles, dead=False, step=0.25):
    return [(t0 + i * step, map_id, tile, dead) for i, tile in enumerate(tiles)]


def test_a_trip_counts_the_tiles_walked_in_the_city_and_not_the_crossings():
    rows = (walk(0.0, FARM, [(5, 5), (5, 6)])                      # on the farm until 0.25
            + walk(0.5, CITY, [(80, 80), (81, 81), (82, 81), (82, 81), (83, 80)])   # 3 tiles: a diagonal is one
            + walk(1.75, FARM, [(5, 7), (6, 7)]))
    share, js = farm_journeys.cut(rows, FARM, 0.0, 2.0, speed=4.0, kills=[0.1, 1.9])
    assert len(js) == 1
    j = js[0]
    assert (j["kind"], j["maps"], j["back"]) == ("trip", [CITY, FARM], True)
    assert j["tiles"] == 3 and j["walk"] == pytest.approx(0.75)
    assert j["standing"] == 0.0          # one sample more on (82, 81) is one step's time: a walk
    assert (j["start"], j["end"], j["seconds"]) == (0.5, 1.75, 1.25)
    assert j["first_kill"] == pytest.approx(1.4) and j["kill_after_back"] == pytest.approx(0.15)
    assert j["kill_gap"] == pytest.approx(1.8)      # from the kill at 0.1 to the one at 1.9
    # farming: 0 - 0.5 and 1.75 - 2.0 of the 2 s
    assert share == pytest.approx(0.75 / 2.0)


def test_a_death_on_the_farm_is_a_journey_until_it_stands_there_alive_again():
    rows = (walk(0.0, FARM, [(5, 5), (5, 6)])
            + walk(0.5, FARM, [(5, 6), (5, 6)], dead=True)              # dead where it fell
            + walk(1.0, CITY, [(60, 45), (60, 47), (61, 48)])           # respawned, walks 3 tiles
            + walk(1.75, FARM, [(3, 3)]))
    _, js = farm_journeys.cut(rows, FARM, 0.0, 2.0, speed=4.0)
    assert [(j["kind"], j["maps"], j["back"], j["tiles"]) for j in js] == [("death", [FARM, CITY, FARM], True, 3)]
    assert js[0]["first_kill"] is None and js[0]["kill_after_back"] is None


def test_a_journey_never_back_ends_with_the_record_and_says_so():
    rows = walk(0.0, FARM, [(5, 5), (5, 6)]) + walk(0.5, CITY, [(80, 80), (80, 84)])
    share, js = farm_journeys.cut(rows, FARM, 0.0, 0.75, speed=4.0)
    assert [(j["back"], j["end"]) for j in js] == [(False, 0.75)]
    assert share == pytest.approx(0.5 / 0.75)


@pytest.mark.parametrize("answers, expected", [
    ([(0.6, 2.6)], 2.0),                    # queued in the trip, said 2 s later
    ([(0.6, 2.6), (1.0, 1.3)], 2.3),
    ([(0.1, 3.0)], 0.0),                    # queued on the farm, before the trip
    ([(1.0, 0.9)], 0.0),                    # seen only once due: no wait
])
def test_late_menu_answers_queued_during_a_trip_are_waits_of_the_trip(answers, expected):
    rows = walk(0.0, FARM, [(5, 5), (5, 5)]) + walk(0.5, CITY, [(80, 80)] * 5) + walk(1.75, FARM, [(5, 5)])
    _, js = farm_journeys.cut(rows, FARM, 0.0, 2.0, speed=4.0, answers=answers)
    assert len(js) == 1
    assert js[0]["answers"] == pytest.approx(expected)
    assert js[0]["waits"] == pytest.approx(expected)


def test_deaths_in_a_window_split_planned_from_hp_zero():
    deaths = [(10.0, True), (20.0, False), (30.0, True)]
    assert farm_journeys.deaths_in(deaths, 0.0, 30.0) == (1, 1)
    assert farm_journeys.deaths_in(deaths, 30.0, 40.0) == (1, 0)


@pytest.mark.parametrize("blocked, a, b, expected", [
    (set(), (0, 0), (3, 3), 3),                                   # a diagonal moves both axes at once
    (set(), (0, 0), (5, 2), 5),
    ({(1, y) for y in range(0, 4)}, (0, 0), (2, 0), 9),           # round a wall four long: no corner cut going up
    ({(1, 0)}, (0, 0), (1, 1), 2),                                # the x step of the diagonal is blocked
    ({(1, y) for y in range(0, 10)}, (0, 0), (2, 0), None),       # the wall spans the map
])
def test_the_shortest_walk_steps_as_the_world_walks(blocked, a, b, expected):
    assert farm_journeys.shortest_walk(blocked, a, b, size=(10, 10)) == expected


def test_a_trip_needs_the_walk_through_every_menu_it_opened_and_back_to_its_gate():
    city = walk(0.5, CITY, [(10, 10), (12, 10), (14, 10), (16, 10), (14, 10), (12, 10), (10, 10)])
    rows = walk(0.0, FARM, [(5, 5), (5, 5)]) + city + walk(2.25, FARM, [(5, 5)])
    menus = [(1.25, CITY, (16, 10))]
    _, js = farm_journeys.cut(rows, FARM, 0.0, 2.5, speed=4.0, menus=menus, blocked={CITY: ({(0, 0)}, (120, 90))})
    assert len(js) == 1
    assert js[0]["tiles"] == 12 and js[0]["needed_tiles"] == 12
    assert js[0]["needed_waits"] == pytest.approx(3.0)
    # Without the menu the trip needed no walk at all: it came back to the tile it arrived on.
    _, js = farm_journeys.cut(rows, FARM, 0.0, 2.5, speed=4.0, blocked={CITY: ({(0, 0)}, (120, 90))})
    assert js[0]["needed_tiles"] == 0 and not js[0]["needed_waits"]


def test_a_journey_the_run_ends_in_is_followed_until_it_is_back_and_the_share_stays_the_run_s():
    rows = walk(0.0, FARM, [(5, 5), (5, 5)]) + walk(0.5, CITY, [(80, 80)] * 4) + walk(1.5, FARM, [(5, 5)] * 3)
    share, js = farm_journeys.cut(rows, FARM, 0.0, 1.0, speed=4.0, until=2.0)
    assert [(j["back"], j["end"]) for j in js] == [(True, 1.5)]
    assert share == pytest.approx(0.5)           # 0 - 0.5 of the run's 1 s; what came after is not the run's
    # A journey that begins only after the run's end is not the run's.
    _, js = farm_journeys.cut(rows, FARM, 0.0, 0.25, speed=4.0, until=2.0)
    assert js == []


def test_standing_still_counts_the_stays_longer_than_a_walk_makes():
    # Sampled every 0.05 s at 4 tiles a second a walk stays 0.25 s on each tile: no standing.
    walking = [(0.5 + 0.05 * i, CITY, (80 + i // 5, 80), False) for i in range(20)]
    stay = [(1.5 + 0.05 * i, CITY, (84, 80), False) for i in range(40)]       # 2 s at the counter
    rows = walk(0.0, FARM, [(5, 5), (5, 5)]) + walking + stay + [(3.5, FARM, (5, 5), False)]
    _, js = farm_journeys.cut(rows, FARM, 0.0, 4.0, speed=4.0)
    assert len(js) == 1
    assert js[0]["tiles"] == 4
    assert js[0]["standing"] == pytest.approx(1.95)     # from its first to its last sample there


def test_a_trip_that_dies_on_the_way_says_so():
    rows = (walk(0.0, FARM, [(5, 5), (5, 5)]) + walk(0.5, CITY, [(80, 80), (80, 81)])
            + walk(1.0, CITY, [(80, 81)], dead=True) + walk(1.25, CITY, [(60, 45)]) + walk(1.5, FARM, [(5, 5)]))
    _, js = farm_journeys.cut(rows, FARM, 0.0, 2.0, speed=4.0)
    assert [(j["kind"], j["back"]) for j in js] == [("trip, died", True)]
