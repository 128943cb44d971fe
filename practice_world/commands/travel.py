"""Walking across a gate into another map.

When a step of the walking character lands on a gate tile of the current map (`portals.json`
of the example map data, see maps.py), the game moves the character to the gate's destination
map and speaks the position line there ("street;city;x;y;map", as the position key answers it)
-- the map-change line a position handler hears. The character arrives beside the destination's
gate back to the map it came from, one tile towards the inside, and keeps walking if a direction
key is still held.

Only a step onto a gate crosses it: a character put on a gate tile by hand (`set_player`)
stays until it moves. Maps that maps.py does not know, and a world without a map, never
cross.

    from practice_world.commands import travel
    travel.area(w.state).crossings        # [(from id, to id, exit tile, arrival tile), ...]
    travel.configure(w, enabled=False)    # gates stop working
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..maps import PracticeMap, load_maps
from ..world import TILE
from ..areas import hook
from . import speech_game

_MAPS: dict[int, PracticeMap] | None = None


def practice_maps() -> dict[int, PracticeMap]:
    global _MAPS
    if _MAPS is None:
        _MAPS = load_maps()
    return _MAPS


@dataclass
class TravelArea:
    enabled: bool = True
    last_tile: tuple[int, int] | None = None        # the tile seen at the last tick
    last_map: int | None = None
    crossings: list[tuple[int, int, tuple[int, int], tuple[int, int]]] = field(default_factory=list)


def area(state) -> TravelArea:
    a = state.areas.get("travel")
    if a is None:
        a = state.areas["travel"] = TravelArea()
    return a


def configure(world, **fields) -> None:
    with world.lock:
        a = area(world.state)
        for k, v in fields.items():
            if k != "enabled":
                raise AttributeError(f"travel has no switch {k!r}")
            setattr(a, k, v)


def _on_gate(gate: dict, tile: tuple[int, int]) -> bool:
    x, y = tile
    return gate["x1"] <= x <= gate["x2"] and gate["y1"] <= y <= gate["y2"]


def _destination(gate: dict) -> int | None:
    dest = gate.get("to", gate.get("dest"))
    return dest if isinstance(dest, int) else None


def arrival_tile(dest: PracticeMap, origin_id: int) -> tuple[int, int]:
    """Beside dest's gate back to origin, one tile towards the inside of the map."""
    back = next((g for g in dest.gates if _destination(g) == origin_id), None)
    w, h = dest.size
    if back is None:
        return w // 2, h // 2
    mx, my = (back["x1"] + back["x2"]) // 2, (back["y1"] + back["y2"]) // 2
    if back["x1"] <= 1:
        cand = (back["x2"] + 1, my)
    elif w and back["x2"] >= w - 2:
        cand = (back["x1"] - 1, my)
    elif back["y1"] <= 1:
        cand = (mx, back["y2"] + 1)
    elif h and back["y2"] >= h - 2:
        cand = (mx, back["y1"] - 1)
    else:
        cand = (back["x2"] + 1, my)
    if not dest.is_blocked(*cand):
        return cand
    # A wall or an object right there: the nearest open tile that is no gate.
    for r in range(1, 6):
        for dx in range(-r, r + 1):
            for dy in range(-r, r + 1):
                t = (cand[0] + dx, cand[1] + dy)
                if not dest.is_blocked(*t) and not any(_on_gate(g, t) for g in dest.gates):
                    return t
    return cand


@hook("tick")
def cross_gates(ctx, dt: float) -> None:
    s, a = ctx.state, area(ctx.state)
    tile = s.player.tile
    prev, prev_map = a.last_tile, a.last_map
    a.last_tile, a.last_map = tile, s.map_id
    if not a.enabled or not s.in_world or s.map_id is None:
        return
    if prev is None or prev_map != s.map_id or prev == tile:
        return                              # no step on this map since the last tick
    here = practice_maps().get(s.map_id)
    if here is None:
        return
    gate = next((g for g in here.gates if _on_gate(g, tile)), None)
    if gate is None:
        return
    dest = practice_maps().get(_destination(gate))
    if dest is None:
        return
    arrive = arrival_tile(dest, here.id)
    s.map_id, s.map_name = dest.id, dest.name
    s.walls = dest.blocked_tiles()
    s.player.wx, s.player.wy = arrive[0] * TILE, arrive[1] * TILE
    a.last_tile, a.last_map = arrive, dest.id
    a.crossings.append((here.id, dest.id, tile, arrive))
    ctx.speak(speech_game.position_line(s))
