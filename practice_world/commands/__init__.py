"""The game areas of the practice agent: one module per area, every one imported when this package
loads, so a new area is a new file.

Each area registers the agent commands it answers with `@command("word")` and the game's reactions
with `@hook("event")` (both from `practice_world.areas`, re-exported here). Hook events fired by the
built-in areas: "key" (a KeyEvent that reached the game), "text" (text typed into the game),
"submit" (a line sent from a text field), "move" (the direction bits, 0 for a stop), "tick"
(game seconds since the last tick, on the world's clock, clock.py; about every 50 ms of real time
while the agent runs).
"""

from __future__ import annotations

import importlib
import pkgutil

from ..areas import (COMMANDS, HOOKS, Context, Fail, Handler, Refuse, area_state, command,
                     configure_area, flag_arg, hook, int_arg)

__all__ = ["COMMANDS", "HOOKS", "Context", "Fail", "Handler", "Refuse", "area_state", "command",
           "configure_area", "flag_arg", "hook", "int_arg", "load_areas"]


def load_areas() -> None:
    for info in pkgutil.iter_modules(__path__):
        if not info.name.startswith("_"):
            importlib.import_module(f"{__name__}.{info.name}")


load_areas()
