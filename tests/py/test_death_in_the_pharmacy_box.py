"""A death in the pharmacy's quantity box on the example farm's restock trip (quantity_box_death.py)."""

from __future__ import annotations

from death_fixtures import world  # noqa: F401
from practice_world.commands import counters
from quantity_box_death import a_death_in_the_box_stands_the_errand_down_and_the_run_comes_back_to_the_farm


def test_a_death_in_the_pharmacys_quantity_box_stands_the_errand_down_and_the_run_comes_back_to_the_farm(
        tmp_path, world):
    a_death_in_the_box_stands_the_errand_down_and_the_run_comes_back_to_the_farm(tmp_path, world, counters.PANEL)
