"""Monsters that fight back and die, debuffs on the character and the cleanse that clears them.

- A monster the character has hit bites back `bite_hp` HP every `bite_every` seconds while it lives
  and stays selected (0: monsters are harmless, the default).
- A monster whose HP reaches 0 is dead: it is recorded once in `deaths` (id, name, tile, time) and
  taken out of the world `corpse_secs` seconds later (the snapshot drops it at once: HP 0 is no entry).
- `debuffs` is the debuff count on the character; while it is above 0 the R line carries the group
  "Debuff <n>" after the HP and MP ("5230; 20000; Debuff 2").
- `cleanse_key` (a key name, "" = none): pressed with Shift held and kept down for at least
  `cleanse_hold` seconds, it clears every debuff (`cleanses` counts the casts that took).

    from practice_world.commands import fights
    fights.configure(w, bite_hp=40, debuffs=1, cleanse_key="x")
    fights.area(w.state).deaths        # [(id, name, (x, y), time), ...]
"""

from __future__ import annotations

import time
from dataclasses import dataclass, field

from ..world import KIND_MONSTER, KeyEvent
from ..areas import configure_area, hook
from . import combat, keys, targets


@dataclass
class FightsArea:
    bite_hp: int = 0
    bite_every: float = 1.0
    corpse_secs: float = 2.0
    debuffs: int = 0
    cleanse_key: str = ""
    cleanse_hold: float = 0.1
    cleanses: int = 0
    deaths: list[tuple[int, str, tuple[int, int], float]] = field(default_factory=list)
    _dead: dict[int, float] = field(default_factory=dict)       # id -> time of death
    _bite_due: float = 0.0
    _cleanse_down_at: float | None = None


def area(state) -> FightsArea:
    a = state.areas.get("fights")
    if a is None:
        a = state.areas["fights"] = FightsArea()
    return a


def configure(world, **fields) -> None:
    configure_area(world, area, "fights", fields)


def _hit_ids(state) -> set[int]:
    return {tid for _, tid, _ in combat.area(state).hits}


@hook("tick")
def monsters_fight_back(ctx, dt: float) -> None:
    a, s, now = area(ctx.state), ctx.state, time.monotonic()
    for e in list(s.entities):
        if e.kind == KIND_MONSTER and e.hp <= 0 and e.id not in a._dead and e.id in _hit_ids(s):
            a._dead[e.id] = now
            a.deaths.append((e.id, e.name, e.tile, now))
    for eid, at in list(a._dead.items()):
        if now - at >= a.corpse_secs:
            s.entities = [e for e in s.entities if e.id != eid]
            del a._dead[eid]
    e = targets.selected(s)
    if a.bite_hp <= 0 or e is None or e.hp <= 0 or e.id not in _hit_ids(s) or s.player.hp <= 0:
        a._bite_due = 0.0
        return
    a._bite_due += dt
    if a._bite_due >= a.bite_every:
        a._bite_due = 0.0
        s.player.hp = max(0, s.player.hp - a.bite_hp)


@hook("key")
def cleanse(ctx, ev: KeyEvent) -> None:
    a = area(ctx.state)
    if not a.cleanse_key or combat.vk_of(a.cleanse_key) != ev.vk:
        return
    if ev.down:
        if ctx.state.held_modifiers & keys.SHIFT_VKS and a._cleanse_down_at is None:
            a._cleanse_down_at = ev.at
        return
    began, a._cleanse_down_at = a._cleanse_down_at, None
    if began is not None and ev.at - began >= a.cleanse_hold and a.debuffs > 0:
        a.debuffs = 0
        a.cleanses += 1
