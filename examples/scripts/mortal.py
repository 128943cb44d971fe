"""Runs after the character died (auto-resurrect): chooses the city respawn on the game's respawn
menu, confirms it, and waits for the city to load."""
from corvel import *

if menu_search("Respawn back to the City"):
    timewait(0.8)
    # The confirmation box opens on its question; one step down is "Confirm".
    for _ in range(6):
        if last_spoken().strip().lower() == "confirm":
            keypress("enter")
            break
        keypress("s")
        timewait(1.0)
    # The city's position line comes with the Enter itself: look back for it.
    wait_for(r";\d{1,3};\d{1,3};[^;]+$", 20, lookback=3)
