"""The practice world's hazard ground counts each stay: a step in from outside is one stay, however
long the character stands inside, and the seconds inside add up over the stays."""

from __future__ import annotations

import time

from practice_fixtures import world  # noqa: F401  (fixture)
from practice_world.commands import hazards
from test_practice_farm_rules import wait_for


def _inside_for_a_while(world, tile):  # noqa: F811
    world.set_player(tile=tile)
    with world.lock:
        before = hazards.area(world.state).seconds_inside
    assert wait_for(lambda: hazards.area(world.state).seconds_inside > before, 3.0)


def test_each_step_in_from_outside_is_one_stay(world):  # noqa: F811
    world.set_player(tile=(140, 100))
    hazards.configure(world, zones=[(150, 152, 100, 102)])
    _inside_for_a_while(world, (151, 101))
    _inside_for_a_while(world, (152, 102))   # still the same stay
    world.set_player(tile=(140, 100))
    time.sleep(0.2)
    _inside_for_a_while(world, (150, 100))
    with world.lock:
        a = hazards.area(world.state)
        assert a.stays == 2, a.stays
        assert a.seconds_inside > 0
