"""The profession skill on corpses: the profession key, pressed within `reach` tiles of a monster
that died in the last `fresh_secs` seconds (fights.py records the deaths), harvests it once.

- A harvest speaks "You obtained <quality> <name> Hide" with the next word of `qualities` (cycled),
  and uses one point of `vitality`.
- With no vitality left the game says "Harvest failed: lack of vitality" instead.
- A press with no fresh corpse in reach says nothing; each corpse gives one harvest.
- `presses` records (time, player tile) of every press.

    from practice_world.commands import corpses
    corpses.configure(w, key="p", vitality=2)
    corpses.area(w.state).harvested     # [(corpse id, quality), ...]
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

from .. import clock
from ..world import KeyEvent
from ..areas import configure_area, hook
from . import combat, fights, keys


@dataclass
class CorpsesArea:
    key: str = ""                       # "" = no profession skill
    reach: float = 5.0
    fresh_secs: float = 30.0
    vitality: int = 10
    qualities: list[str] = field(default_factory=lambda: ["medium", "lesser", "excellent"])
    presses: list[tuple[float, tuple[int, int]]] = field(default_factory=list)
    harvested: list[tuple[int, str]] = field(default_factory=list)


def area(state) -> CorpsesArea:
    a = state.areas.get("corpses")
    if a is None:
        a = state.areas["corpses"] = CorpsesArea()
    return a


def configure(world, **fields) -> None:
    configure_area(world, area, "corpses", fields)


@hook("key")
def profession_key(ctx, ev: KeyEvent) -> None:
    a = area(ctx.state)
    if not a.key or not ev.down or combat.vk_of(a.key) != ev.vk or not keys.reaches_panels(ctx, ev):
        return
    s, now = ctx.state, clock.now()
    here = s.player.tile
    a.presses.append((now, here))
    taken = {cid for cid, _ in a.harvested}
    fresh = [(cid, name, tile) for cid, name, tile, at in fights.area(s).deaths
             if cid not in taken and now - at <= a.fresh_secs
             and math.hypot(tile[0] - here[0], tile[1] - here[1]) <= a.reach]
    if not fresh:
        return
    if a.vitality <= 0:
        ctx.speak("Harvest failed: lack of vitality")
        return
    cid, name, _ = fresh[0]
    quality = a.qualities[len(a.harvested) % len(a.qualities)]
    a.vitality -= 1
    a.harvested.append((cid, quality))
    ctx.speak(f"You obtained {quality} {name} Hide")
