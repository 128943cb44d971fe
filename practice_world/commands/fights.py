"""Monsters that fight back and die, debuffs on the character and the cleanse that clears them.

- A monster the character has hit bites back `bite_hp` HP every `bite_every` seconds while it lives
  and stays selected (0: monsters are harmless, the default).
- A monster the character has hit whose HP reaches 0 is dead: it is recorded once in `deaths` (id,
  name, the tile it died on, time) and its corpse (HP 0, still in the snapshot) is taken out of the
  world `corpse_secs` seconds later. A spawn point's monster leaves as its spawn point says
  (spawns.py), which also brings it back.
- `debuffs` is the debuff count on the character; while it is above 0 the R line carries the group
  "Debuff <n>" after the HP and MP ("5230; 20000; Debuff 2").
- `cleanse_key` (a key name, "" = none): pressed with Shift held and kept down for at least
  `cleanse_hold` seconds, it clears every debuff (`cleanses` counts the casts that took).

    from practice_world.commands import fights
    fights.configure(w, bite_hp=40, debuffs=1, cleanse_key="x")
    fights.area(w.state).deaths        # [(id, name, (x, y), time), ...]
"""

from __future__ import annotations

from collections import Counter
from dataclasses import dataclass, field

from .. import clock
from ..world import KIND_MONSTER, KeyEvent
from ..areas import configure_area, hook
from . import combat, keys, spawns, targets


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
    _dead: dict[int, float] = field(default_factory=dict)       # id -> time of death, while its corpse lies
    _hits_before: dict[int, int] = field(default_factory=dict)  # id -> its hits up to its last death
    _bite_due: float = 0.0
    _cleanse_down_at: float | None = None
    _hit_count: Counter = field(default_factory=Counter)   # target id -> hits, of the first _hits_counted
    _hits_counted: int = 0


def area(state) -> FightsArea:
    a = state.areas.get("fights")
    if a is None:
        a = state.areas["fights"] = FightsArea()
    return a


def configure(world, **fields) -> None:
    configure_area(world, area, "fights", fields)


def _hit_counts(state) -> Counter:
    """Hits per target id. The combat record only grows, so each tick counts only the hits new since
    the last one: a long fight does not make every tick slower."""
    a, hits = area(state), combat.area(state).hits
    a._hit_count.update(tid for _, tid, _ in hits[a._hits_counted:])
    a._hits_counted = len(hits)
    return a._hit_count


def _hit_in_this_life(a: FightsArea, hits: Counter, eid: int) -> bool:
    """Hit since it last stood: a spawn point's monster comes back under the id of the one that died."""
    return hits[eid] > a._hits_before.get(eid, 0)


def _no_fight(state) -> bool:
    """No hit to count, no corpse kept, no monster lying dead and no target to bite back."""
    a = area(state)
    return (not a._dead and a._bite_due == 0.0 and a._hits_counted == len(combat.area(state).hits)
            and (a.bite_hp <= 0 or targets.area(state).selected is None)
            and not any(e.hp <= 0 and e.kind == KIND_MONSTER for e in state.entities))


@hook("tick", idle=_no_fight)
def monsters_fight_back(ctx, dt: float) -> None:
    a, s, now = area(ctx.state), ctx.state, clock.now()
    hits = _hit_counts(s)
    for e in list(s.entities):
        if e.kind == KIND_MONSTER and e.hp <= 0 and e.id not in a._dead and _hit_in_this_life(a, hits, e.id):
            a._dead[e.id] = now
            a._hits_before[e.id] = hits[e.id]
            a.deaths.append((e.id, e.name, e.tile, now))
    for eid, at in list(a._dead.items()):
        e = s.entity(eid)
        if e is None or e.hp > 0:
            del a._dead[eid]            # its corpse is gone, or its spawn point brought it back
        elif now - at >= a.corpse_secs and not spawns.is_spawn_monster(s, eid):
            s.entities = [x for x in s.entities if x.id != eid]
            del a._dead[eid]
    e = targets.selected(s)
    if a.bite_hp <= 0 or e is None or e.hp <= 0 or not _hit_in_this_life(a, hits, e.id) or s.player.hp <= 0:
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
