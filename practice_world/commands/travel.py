"""Walking across a gate into another map.

When a step of the walking character lands on a gate tile of the current map (`portals.json`
of the example map data, see maps.py), the game moves the character to the gate's destination
map and speaks the position line there ("street;city;x;y;map", as the position key answers it)
-- the map-change line a position handler hears. The character arrives beside the destination's
gate back to the map it came from, one tile towards the inside, and keeps walking if a direction
key is still held.

Only a step onto a gate crosses it: a character put on a gate tile by hand (`set_player`)
stays until it moves. Maps that maps.py does not know, and a world without a map, never
cross. No map lets the character walk off its edge: a step from inside across it is refused, so a
closed gate on an edge leaves the character standing on the gate's tiles.

The desert road (maps 106 and 107, `PUSH_EDGE_MAPS`) plays by the rule of the game's long roads:
an edge gate there is stepped THROUGH. Standing on its rectangle is not enough; the character has
to keep walking off the map's edge inside the gate's span, and off the edge anywhere else the game
refuses the step. Dune Road is 400 tiles wide (`GAME_SIZES`: the map data gives no size for it), so
its east gate at x 399-400 reaches one tile past the map, and its mirror on Salt Flats lies at x 2-3.

A gate may hold: `closed` gates (from id, to id) never let anyone through, and a `stubborn` one
holds the character back for that many seconds after its first push (a crossing that does not take
at the first attempt), then lets it through.

The game speaks the arrival's position line `arrival_line_delay` seconds of its clock after the
crossing (0: at once), as a client that loads the new map first does; meanwhile the agent's position
already reads the new map's tile and the position key is answered at once, with the new map's name.

    from practice_world.commands import travel
    travel.area(w.state).crossings        # [(from id, to id, exit tile, arrival tile), ...]
    travel.area(w.state).crossed_at       # the world's clock at each of them
    travel.configure(w, enabled=False)    # gates stop working
    travel.configure(w, stubborn={(106, 107): 25.0}, closed={(107, 109)})
    travel.configure(w, arrival_line_delay=2.0)   # the arrival is spoken late
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..maps import PracticeMap, load_maps
from ..world import TILE
from ..areas import hook
from . import speech_game, walking

_MAPS: dict[int, PracticeMap] | None = None


def practice_maps() -> dict[int, PracticeMap]:
    global _MAPS
    if _MAPS is None:
        _MAPS = load_maps()
    return _MAPS


# Maps whose edge gates are stepped through (see above), and sizes the game knows where the map data
# gives none (width, height in tiles).
PUSH_EDGE_MAPS = frozenset({106, 107})
GAME_SIZES: dict[int, tuple[int, int]] = {106: (400, 60)}
EDGE_REACH = 3          # an edge gate lies within this many tiles of its map's edge


@dataclass
class TravelArea:
    enabled: bool = True
    closed: set[tuple[int, int]] = field(default_factory=set)           # gates that never let through
    stubborn: dict[tuple[int, int], float] = field(default_factory=dict)  # seconds a gate holds after its first push
    first_push: dict[tuple[int, int], float] = field(default_factory=dict)
    last_tile: tuple[int, int] | None = None        # the tile seen at the last tick
    last_map: int | None = None
    crossings: list[tuple[int, int, tuple[int, int], tuple[int, int]]] = field(default_factory=list)
    crossed_at: list[float] = field(default_factory=list)   # the world's clock at each crossing
    arrival_line_delay: float = 0.0     # seconds between a crossing and its spoken position line
    line_due: float | None = None       # when the last crossing's line is spoken


def area(state) -> TravelArea:
    a = state.areas.get("travel")
    if a is None:
        a = state.areas["travel"] = TravelArea()
    return a


def configure(world, **fields) -> None:
    with world.lock:
        a = area(world.state)
        for k, v in fields.items():
            if k not in ("enabled", "closed", "stubborn", "arrival_line_delay"):
                raise AttributeError(f"travel has no switch {k!r}")
            setattr(a, k, set(v) if k == "closed" else dict(v) if k == "stubborn" else v)


def _on_gate(gate: dict, tile: tuple[int, int]) -> bool:
    x, y = tile
    return gate["x1"] <= x <= gate["x2"] and gate["y1"] <= y <= gate["y2"]


def _destination(gate: dict) -> int | None:
    dest = gate.get("to", gate.get("dest"))
    return dest if isinstance(dest, int) else None


def size_of(m: PracticeMap) -> tuple[int, int]:
    return m.size if m.size[0] and m.size[1] else GAME_SIZES.get(m.id, (0, 0))


def edge_side(m: PracticeMap, gate: dict) -> str | None:
    """The edge a gate of a push-edge map lies on, or None for a gate inside the map."""
    w, h = size_of(m)
    if gate["x1"] <= EDGE_REACH:
        return "west"
    if w and gate["x2"] >= w - 1 - EDGE_REACH:
        return "east"
    if gate["y1"] <= EDGE_REACH:
        return "north"
    if h and gate["y2"] >= h - 1 - EDGE_REACH:
        return "south"
    return None


def _beyond(m: PracticeMap, gate: dict, tile: tuple[int, int]) -> bool:
    """Whether the tile lies past the edge the gate is on, within the gate's span."""
    side, (w, h), (x, y) = edge_side(m, gate), size_of(m), tile
    along_y, along_x = gate["y1"] <= y <= gate["y2"], gate["x1"] <= x <= gate["x2"]
    return {"west": x < 0 and along_y, "east": bool(w) and x >= w and along_y,
            "north": y < 0 and along_x, "south": bool(h) and y >= h and along_x}.get(side, False)


def _outside(m: PracticeMap, tile: tuple[int, int]) -> bool:
    (w, h), (x, y) = size_of(m), tile
    return x < 0 or y < 0 or bool(w and x >= w) or bool(h and y >= h)


def _holds(a: TravelArea, key: tuple[int, int]) -> bool:
    if key in a.closed:
        return True
    hold = a.stubborn.get(key)
    if not hold:
        return False
    first = a.first_push.setdefault(key, clock.now())
    return clock.now() - first < hold


def edge_step_refused(state, here: tuple[int, int], tile: tuple[int, int]) -> bool:
    """A step from the map across its edge is refused, as the client's grid ends there; on a
    push-edge map a push through a gate that lets the character through is the crossing itself. (A
    character put outside a map's size by hand walks freely: tests place it on any tile.)"""
    m = practice_maps().get(state.map_id)
    if m is None or not _outside(m, tile):
        return False
    if state.map_id not in PUSH_EDGE_MAPS:
        return not _outside(m, here)
    gate = next((g for g in m.gates if edge_side(m, g) and _beyond(m, g, tile)), None)
    if gate is None:
        return True
    return _holds(area(state), (m.id, _destination(gate)))


walking.STEP_RULES.append(edge_step_refused)


def _fires(m: PracticeMap, gate: dict, tile: tuple[int, int]) -> bool:
    if m.id in PUSH_EDGE_MAPS and edge_side(m, gate):
        return _beyond(m, gate, tile)
    return _on_gate(gate, tile)


def arrival_tile(dest: PracticeMap, origin_id: int) -> tuple[int, int]:
    """Beside dest's gate back to origin, one tile towards the inside of the map."""
    back = next((g for g in dest.gates if _destination(g) == origin_id), None)
    w, h = size_of(dest)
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
    if a.line_due is not None and clock.now() >= a.line_due:
        a.line_due = None
        if s.in_world:
            ctx.speak(speech_game.position_line(s))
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
    gate = next((g for g in here.gates if _fires(here, g, tile)), None)
    if gate is None or (here.id, _destination(gate)) in a.closed:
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
    a.crossed_at.append(clock.now())
    if a.arrival_line_delay > 0:
        a.line_due = clock.now() + a.arrival_line_delay
    else:
        ctx.speak(speech_game.position_line(s))
