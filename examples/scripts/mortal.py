"""Runs after the character died (auto-resurrect): chooses the city respawn on the game's respawn
menu, confirms it, and waits for the city to load.

Each key waits until the game has spoken the row it moved onto, so a row heard late (a busy computer)
is never taken for the row of the next key. When the respawn is tried again the cursor may stand on
any row, so the search goes down to the end of the menu and back up."""
import re

from corvel import *

CITY_ROW = "Respawn back to the City"
MENU_ROWS = 3      # rows of the respawn menu
ROW_WAIT = 2.0     # seconds a key waits for the row it moved onto


def step_onto(pattern, keys):
    """Presses the keys one at a time until the game speaks a line `pattern` finds; True then."""
    for key in keys:
        keypress(key)
        # The look back covers a row spoken before the wait began; the row of an earlier key came a
        # whole wait ago.
        if wait_for(pattern, ROW_WAIT, lookback=0.2):
            return True
    return False


if step_onto(re.escape(CITY_ROW), ["s"] * MENU_ROWS + ["w"] * MENU_ROWS):
    keypress("enter")
    # The confirmation box opens on its question; one step down is "Confirm".
    if step_onto(r"^Confirm$", ["s", "s"]):
        keypress("enter")
        # The city's position line comes with the Enter itself: look back for it.
        wait_for(r";\d{1,3};\d{1,3};[^;]+$", 20, lookback=3)
