"""The practice world's layouts: which farm a run farms and how the crossings on the way to the city
behave, as data (`layout_data.json`); the farm itself is the farm area's (`farm_data.json`), the
gates the travel area's.

- "near": Old Quarry (map 102), one gate from Brightwater.
- "far": the second Reed Marsh (map 103), two maps from the city over the first Reed Marsh (101), a
  crossing that keeps the map's name; the game speaks each arrival's position line late.
- "edge-gates": no farm; Crossroads (map 111), 40 x 30 tiles, with a gate on each of its four edges.

    from practice_world import layouts
    layouts.apply(world, "far", start="farm")   # on the far farm, among its monsters
    layouts.apply(world, "far", start="town")   # the far farm stocked; the character placed by the city
    layouts.apply(world, "edge-gates", start="farm")   # on Crossroads, a gate on every edge
"""

from __future__ import annotations

import json
from pathlib import Path

from . import maps
from .commands import farm, travel

_DATA = Path(__file__).resolve().parent / "layout_data.json"


def data() -> dict:
    return json.loads(_DATA.read_text(encoding="utf-8"))


def names() -> list[str]:
    return list(data())


def apply(world, name: str, start: str | None = None, *, spawn_clock: bool = False) -> dict:
    """Sets the layout's gates; with `start` "farm" the character stands on its farm (a layout without
    one: on its start tile), with "town" the farm is stocked and the character is left to the city
    (town.setup). None stocks no farm. `spawn_clock` runs the farm's own spawn clock (farm.setup)."""
    layouts = data()
    if name not in layouts:
        raise ValueError(f"no layout {name!r} (there are {', '.join(layouts)})")
    d = layouts[name]
    travel.configure(world, **d.get("travel", {}))
    if start not in (None, "farm", "town"):
        raise ValueError(f"a layout starts on the farm or in the town, not {start!r}")
    if start == "farm" and "farm" in d:
        farm.setup(world, layout=d["farm"], spawn_clock=spawn_clock)
    elif start == "farm":
        place = d["start"]
        maps.enter_map(world, maps.load_maps()[place["map_id"]], tile=tuple(place["tile"]))
    elif start == "town" and "farm" in d:
        farm.populate(world, layout=d["farm"])
    return d
