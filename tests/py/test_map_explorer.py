"""The map explorer against the practice world over loopback TCP, in a fresh process whose root holds
the small pocket map: it sweeps the map, walks into the pocket that a gap opens, tries the sealed one
in vain, and ends with "Map exploration complete." with the open pocket learned."""

from __future__ import annotations

import re

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world import pockets
from practice_world import run_control as rc
from practice_world.commands import walking
from practice_world.maps import enter_map
from run_flows import WHOLE_LINE_PRINT, run_for_result


# The character walks at the world's own speed (4 tiles a second); the walk is judged from the world's
# record of the tiles it stood on, and what the explorer learned against that record.
def test_the_explorer_learns_the_open_pocket_and_ends_complete(run_py, bot_root, world):  # noqa: F811
    (bot_root / "config.ini").write_text(
        f"[agent]\nagent_host = {world.host}\nagent_port = {world.port}\n", encoding="utf-8")
    pockets.write_map_data(bot_root / "scripts" / "wall")
    enter_map(world, pockets.pocket_map(), tile=(2, 2))
    out, stdout = run_for_result(run_py, bot_root, WHOLE_LINE_PRINT + """
import json, time, corvel
from corvel import wall_recorder as wr
corvel.start()
corvel.keypress("e")
t = time.monotonic()
while (corvel.current_position() == (0, 0) or not corvel.current_map()) and time.monotonic() - t < 5:
    time.sleep(0.02)
corvel.enable_wall_recording("Hollow Field")
corvel.map_explorer("Hollow Field", bounds=(0, 27, 0, 23))
print("RESULT " + json.dumps({"walkable": sorted(wr.walkable_tiles("Hollow Field"))}))
corvel.stop()
""", timeout=420)
    walkable = {tuple(t) for t in out["walkable"]}
    open_inside = pockets.tiles_of(pockets.OPEN_INSIDE)
    sealed_inside = pockets.tiles_of(pockets.SEALED_INSIDE)
    with world.lock:
        stood_on = set(walking.area(world.state).trail)
    # On the world's record: the explorer walked into the open pocket (its rows and columns; the 3 x 3
    # squares between them are below the mop-up floor) and never into the sealed one.
    assert len(stood_on & open_inside) >= 12, sorted(stood_on & open_inside)
    assert not stood_on & sealed_inside
    # What it learned is ground the character stood on, the open pocket's among it, the sealed one's never:
    # however many of its tiles the walker's polls caught on a loaded machine.
    assert walkable & open_inside, sorted(walkable)
    assert walkable <= stood_on | {(2, 2)}, sorted(walkable - stood_on)
    assert not walkable & sealed_inside
    assert "Map exploration complete." in rc.spoken(world)
    assert "Map explorer started." in rc.spoken(world)
    assert re.search(r"\[explorer\]\s+start region='Hollow Field' bounds=\(0, 27, 0, 23\) mount=False step=4 hop=40",
                     stdout), stdout
    # The mop-up tries the sealed pocket (the legs toward it may learn ground outside it, so it is not
    # always logged as sealed), and nothing inside it is ever learned (above).
    assert re.search(r"mop-up: pocket of ~36 unknown tiles around \(19,15\) \u2014 entering", stdout), stdout
    assert re.search(r"COMPLETE after \d+ passes: \d+ walkable mapped", stdout), stdout
