"""The practice world's model: plain data, changed only under the World's lock.

Positions are in the client's world units; one tile is 1000 units.
"""

from __future__ import annotations

import time
from dataclasses import dataclass, field
from typing import Any

from . import clock

TILE = 1000

# Entity kind codes as the client numbers them; 8 marks a monster (and a pet). The others are
# this world's own choice. What tells a monster from the rest is the sign of its id: monsters
# carry negative ids, players, pets, NPCs and objects positive ones.
KIND_MONSTER = 8
KIND_PLAYER = 1
KIND_NPC = 2
KIND_OTHER = 3
KIND_CHEST = 5

# Windows virtual-key codes of the modifiers the client keeps in its held map.
MODIFIER_VKS = frozenset({160, 161, 162, 163, 164, 165, 91, 92})
_SIDELESS_MODIFIER = {16: 160, 17: 162, 18: 164}

# AWT key codes that differ from the Windows code of the same key (background route).
# Insert (155) and the Windows key (524) have AWT codes of their own; VK_WINDOWS does not
# say which side, so it reads as the left key.
_AWT_TO_WIN32 = {10: 13, 16: 160, 17: 162, 18: 164, 127: 46, 45: 189, 61: 187, 91: 219,
                 93: 221, 92: 220, 59: 186, 44: 188, 46: 190, 47: 191, 155: 45, 524: 91}


def is_monster(kind: int, name: str) -> bool:
    """Whether the client would number this entity as a monster: kind 8 and not someone's pet."""
    return kind == KIND_MONSTER and "belongs to" not in name.lower()


def awt_to_win32(code: int) -> int:
    return _AWT_TO_WIN32.get(code, code)


def modifier_vk(code: int) -> int | None:
    """The held-map code of a modifier key code, or None for another key."""
    code = _SIDELESS_MODIFIER.get(code, code)
    return code if code in MODIFIER_VKS else None


@dataclass
class Player:
    name: str = "Ardent"
    id: str = "104233"          # text: the agent sends it as the client holds it
    wx: int = 152000
    wy: int = 98000
    hp: int = 5230
    max_hp: int = 5230

    @property
    def tile(self) -> tuple[int, int]:
        return round(self.wx / TILE), round(self.wy / TILE)


@dataclass
class Entity:
    id: int
    kind: int                   # the "f" field of a snapshot record
    hp: int
    wx: int
    wy: int
    name: str
    max_hp: int = 0
    map_id: int | None = None   # the map it stands on; None: whatever map the character is on

    @property
    def tile(self) -> tuple[int, int]:
        return round(self.wx / TILE), round(self.wy / TILE)


@dataclass
class Focus:
    """What holds keyboard focus in the client."""
    component: str = "ChatField"
    text: str | None = ""       # None: the component holds no text
    takes_enter: bool = True    # False: an Enter leaves the line in the box

    def describe(self) -> str:
        if self.text is None:
            return self.component
        return f"{self.component} text={self.text}"


@dataclass
class KeyEvent:
    route: str                  # "key" (client handler) or "sendkey" (injected event)
    code: int                   # the code as it came on the wire
    vk: int                     # the Windows code of the key
    down: bool
    scan: int = 0
    extended: bool = False
    strategy: str = ""
    force_focus: bool = False
    taken: bool = True          # the key reached the game
    at: float = field(default_factory=clock.now)


@dataclass
class Request:
    seq: int                    # order of arrival over the whole agent life
    conn: int                   # number of the connection it came on
    id: str                     # the request id as it came
    command: str
    args: list[str]
    at: float = field(default_factory=clock.now)


@dataclass
class Greeting:
    conn: int
    line: str
    kind: str | None            # "rpc", "events" or None for an unknown greeting
    outcome: str                # "ready", "refused", "withheld"
    at: float = field(default_factory=lambda: clock.now())   # game clock: when the greeting came
    real_at: float = field(default_factory=time.monotonic)   # real clock, which socket time-outs run on


@dataclass
class GameState:
    player: Player = field(default_factory=Player)
    window: bool = True         # False: the game is not up (NOWIN)
    in_world: bool = True       # False: no character in the world (NOPLAYER)
    hp_readable: bool = True    # False: NOHP
    map_id: int | None = 12     # None: no map loaded (no "int j" line in the dump)
    map_name: str = "Brightwater"
    entities: list[Entity] = field(default_factory=list)
    walls: set[tuple[int, int]] = field(default_factory=set)   # blocked tiles (x, y)
    objects_readable: bool = True
    focus: Focus | None = None
    held_modifiers: set[int] = field(default_factory=set)
    handler_takes: bool = True  # the client's own key handler consumes keys
    handler_passes: set[int] = field(default_factory=set)      # codes it passes on
    movement: int = 0           # direction bits of the last move (0: standing)
    # A screen that takes every key the game takes (the respawn menu of a dead character): the hook
    # event its keys go to instead of "key"; None: the game's bindings have them.
    key_owner: str | None = None
    view_tiles: float | None = None   # how far the client sees entities (tiles, on either axis); None: the whole map
    muted: bool = False
    speech_heard: int = 0       # speech lines the tap has pushed
    activations: int = 0
    keys: list[KeyEvent] = field(default_factory=list)
    typed: list[str] = field(default_factory=list)        # text delivered by sendtext
    submitted: list[str] = field(default_factory=list)    # lines sent with submit
    moves: list[int] = field(default_factory=list)        # direction bits of each move/stopmove
    # Room for the game areas added later, keyed by area name.
    areas: dict[str, Any] = field(default_factory=dict)
    _next_entity_id: int = 7001
    _next_monster_id: int = -1001

    def new_entity_id(self) -> int:
        self._next_entity_id += 1
        return self._next_entity_id - 1

    def new_monster_id(self) -> int:
        """A monster's id as the client numbers monsters: negative (players, pets, NPCs and objects
        are positive), and not one that an entity of the world already carries."""
        used = {e.id for e in self.entities}
        while self._next_monster_id in used:
            self._next_monster_id -= 1
        self._next_monster_id -= 1
        return self._next_monster_id + 1

    def in_view(self) -> list[Entity]:
        """The entities the client holds: those on the character's map within its view."""
        p, reach = self.player, self.view_tiles
        return [e for e in self.entities
                if (e.map_id is None or e.map_id == self.map_id)
                and (reach is None or max(abs(e.wx - p.wx), abs(e.wy - p.wy)) <= reach * TILE)]

    def entity(self, entity_id: int) -> Entity | None:
        return next((e for e in self.entities if e.id == entity_id), None)
