"""The example farm started away from its farm map walks there and farms: started in the city with few
potions (the practice world's `--town --potions 5`), on the near layout and on the far one (two maps
from the city, named by farm_map / farm_map_id), it reaches the farm map it names and kills its
monsters there; judged from the world's record (the map the character stands on, the kills of that
map's spawn points)."""

from __future__ import annotations

import pytest

from death_fixtures import TIME_SCALE, Farm, fresh_root, output, wait_until
from practice_world import World, clock, layouts
from practice_world.commands import farm, health, spawns, town

CITY = 12

# layout, red and blue potions in the bag, the example's settings for it, the farm map's id
CASES = [
    ("near", 5, {}, 102),
    ("far", 30, {"farm_map": "Marsh", "farm_map_id": 103}, 103),
]


@pytest.fixture
def city_world(request):
    layout, potions = request.param
    clock.set_scale(TIME_SCALE)
    w = World()
    w.start(port=0)
    layouts.apply(w, layout, start="town")
    town.setup(w, enter=True)
    health.set_stock(w, red=potions, blue=potions)
    try:
        yield w
    finally:
        w.stop()
        clock.reset()
    assert not w.errors, "the practice world failed:\n" + "\n".join(w.errors)


def farm_kills(w, farm_ids: set[int]) -> list[int]:
    with w.lock:
        return [sid for sid, _ in spawns.area(w.state).kills if sid in farm_ids]


@pytest.mark.parametrize("city_world, layout, settings, farm_map",
                         [((layout, potions), layout, settings, farm_map) for layout, potions, settings, farm_map in CASES],
                         indirect=["city_world"], ids=[c[0] for c in CASES])
def test_a_farm_started_in_the_city_walks_to_its_farm_map_and_kills_there(city_world, layout, settings, farm_map,
                                                                          tmp_path):
    w = city_world
    farm_ids = {s["id"] for s in farm.data(layout)["spawns"]}
    with w.lock:
        assert w.state.map_id == CITY
    run = Farm(fresh_root(tmp_path, w, **settings), game_minutes=12.0)
    killed = wait_until(lambda: len(farm_kills(w, farm_ids)) >= 2, 420, run)
    run.stop()
    r = run.wait()
    with w.lock:
        on_map = w.state.map_id
    assert killed, f"{len(farm_kills(w, farm_ids))} kills on the farm map {farm_map}; on map {on_map}\n{output(r)}"
    assert on_map == farm_map, f"the farm ended on map {on_map}, not its farm map {farm_map}\n{output(r)}"
    assert r.returncode == 0 and "farm_patrol returned 'stop_when'" in r.stdout, output(r)
