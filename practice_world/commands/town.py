"""The city a farm restocks in: Brightwater (map 12) with its service NPCs where mob vision sees them
(`vision_data.json`), each able to trade: the storehouse keeper's storage holding some potions, the
pharmacy and the grocer selling theirs, and the purse and bag room to pay and carry with. What stands
where and what it costs is data (`practice_world/town_data.json`); the example's config.ini names the
same tiles (the tile beside each NPC), so the example farm's restock trips walk up to them. An order
or a take that does not fit the bag is answered "overweight" `late_refusal_seconds` after the quantity
went in, as late as the game's own refusal comes.

    from practice_world.commands import town
    town.setup(world)                      # the city's NPCs, menus, storage, counters and purse
    town.setup(world, enter=True)          # ... and the character standing in the city
    town.data()["npcs"]                    # name -> tile
"""

from __future__ import annotations

import json
from pathlib import Path

from .. import maps, vision
from ..world import KIND_NPC
from . import counters, health, npcs, shops, storehouse

_DATA = Path(__file__).resolve().parents[1] / "town_data.json"


def data() -> dict:
    return json.loads(_DATA.read_text(encoding="utf-8"))


def setup(world, enter: bool = False, stored: dict[str, int] | None = None) -> dict:
    """Puts the city's service NPCs on their tiles with their trades; `stored` replaces what the
    storehouse holds. With `enter` the character stands on the city's start tile."""
    d = data()
    map_id = d["map_id"]
    tiles = {n["name"]: tuple(n["tile"]) for n in vision.data()["npcs"][str(map_id)]}
    for name, tile in tiles.items():
        world.add_entity(name, KIND_NPC, tile=tile, hp=vision.NPC_HP, map_id=map_id)
    npcs.configure(world, rows={storehouse.NPC: storehouse.MENU_ROWS,
                                counters.PHARMACY: counters.menu_rows(counters.PHARMACY_ROW),
                                counters.GROCER: counters.menu_rows(counters.GROCER_ROW)})
    storehouse.configure(world, stored=dict(stored if stored is not None else d["stored"]))
    wares = {who: [counters.Ware(w["name"], w["price"]) for w in d["wares"][who]] for who in d["wares"]}
    # An order that does not fit is refused seconds after the quantity went in, as the game does.
    late = d["late_refusal_seconds"]
    storehouse.configure(world, overweight_delay=late)
    counters.configure(world, counters={
        counters.PHARMACY: counters.Counter(counters.PHARMACY_ROW, wares[counters.PHARMACY], overweight_delay=late),
        counters.GROCER: counters.Counter(counters.GROCER_ROW, wares[counters.GROCER], overweight_delay=late)})
    shops.configure(world, balance=d["balance"], room=d["room"])
    with world.lock:
        health.area(world.state).safe_maps.add(map_id)    # no monster walks the city's streets
    if enter:
        maps.enter_map(world, maps.load_maps()[map_id], tile=tuple(d["start"]))
    return {**d, "tiles": tiles}
