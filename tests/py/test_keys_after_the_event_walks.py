"""No key of an errand reaches the game after a death or a relaunch (keys_after_the_event.py): the walks: goposition, the walk off the map and travel_to."""

from __future__ import annotations

import pytest

from death_fixtures import world  # noqa: F401  (the fixture)
from keys_after_the_event import EVENTS, no_key_of_the_errand_reaches_the_game_after, rows


@pytest.mark.parametrize("event", EVENTS)
@pytest.mark.parametrize("e", rows("walks"))
def test_no_key_of_the_errand_reaches_the_game_after_the_event(tmp_path, world, e, event):  # noqa: F811
    no_key_of_the_errand_reaches_the_game_after(tmp_path, world, e, event)
