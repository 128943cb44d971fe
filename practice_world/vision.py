"""The creatures mob vision sees: monsters of named species standing in the example map data's
spawn zones (`examples/scripts/wall/spawn_zones.json`, elites on elite ground), and service NPCs on
fixed tiles (`vision_data.json`).

    from practice_world import vision
    placed = vision.populate(world, 101)     # the map's monsters and NPCs, added to the world
    vision.zone_centre(101, "elite")         # (142, 30)

Monsters get negative ids, as the client numbers them; NPCs carry the client's very high NPC HP.
Everything placed stands on that map: the snapshot leaves it out while the character is elsewhere.
"""

from __future__ import annotations

import json
from pathlib import Path

from .maps import EXAMPLE_WALL_DIR
from .world import KIND_MONSTER, KIND_NPC

_DATA = Path(__file__).resolve().parent / "vision_data.json"
NPC_HP = 9_000_000


def spawn_zones() -> dict[int, list[dict]]:
    raw = json.loads((EXAMPLE_WALL_DIR / "spawn_zones.json").read_text(encoding="utf-8"))
    return {int(k): v for k, v in raw.items()}


def data() -> dict:
    return json.loads(_DATA.read_text(encoding="utf-8"))


def zone_centre(map_id: int, kind: str) -> tuple[int, int]:
    z = next(z for z in spawn_zones()[map_id] if z["type"] == kind)
    return (z["x1"] + z["x2"]) // 2, (z["y1"] + z["y2"]) // 2


def populate(world, map_id: int) -> list:
    """Adds the map's monsters (one per listed species, at the centre of its zone) and its NPCs."""
    d = data()
    placed = []
    for i, m in enumerate(d["monsters"].get(str(map_id), [])):
        placed.append(world.add_entity(m["name"], KIND_MONSTER, tile=zone_centre(map_id, m["zone"]),
                                       hp=m["hp"], id=-(9001 + map_id * 100 + i), map_id=map_id))
    for n in d["npcs"].get(str(map_id), []):
        placed.append(world.add_entity(n["name"], KIND_NPC, tile=tuple(n["tile"]), hp=NPC_HP,
                                       map_id=map_id))
    return placed
