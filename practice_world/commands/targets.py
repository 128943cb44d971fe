"""Target lines: the target-cycle keys (k, o, ; and l) select the next entity that the current radar
mode lists, nearest first, and the game speaks one target line for it:

- a monster: "Wolf;85 Health Percentage;6 Yard" (its health as a percentage of its full HP);
- an NPC: "Potion Merchant Magnus;31420 HP;3 Yard" (absolute HP);
- another player: "Warrior;Stormrider;12,345 HP" (profession, name, HP; no distance);
- a pet: its entity name carries its owner, "Wolf belongs to Stormrider;900 HP;2 Yard".

The distance is in whole yards, one a tile. With nothing to list, or with `mute` set, the key says
nothing. Corpses (HP 0) are never selected.

    from practice_world.commands import targets
    w.add_entity("Stormrider", kind=KIND_PLAYER, tile=(150, 98), hp=12345)
    targets.add_player(w, entity.id, profession="Warrior", cls="Priest", gender="Female", level=70)
    targets.say_player_info(w, entity.id)      # "Stormrider,<id>;Priest;Female; level 70"
    targets.selected(w.state)                  # the selected entity, or None
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

from ..world import KIND_NPC, KIND_PLAYER
from ..areas import area_state, hook
from . import keys

TARGET_VKS = frozenset({75, 79, 186, 76})   # k, o, ;, l

# Which kinds each radar mode lists ("all" lists everything the game lets you target).
MODE_KINDS = {"enemies": {8}, "own side": {KIND_PLAYER}, "NPCs": {KIND_NPC}}


@dataclass
class PlayerInfo:
    profession: str = "Warrior"
    cls: str = "Priest"
    gender: str = "Female"
    level: int = 70


@dataclass
class TargetsArea:
    selected: int | None = None      # entity id
    players: dict[int, PlayerInfo] = field(default_factory=dict)
    spoken: list[str] = field(default_factory=list)   # every target line said
    mute: bool = False               # the target keys name nobody (the client still lists everyone)


def area(state) -> TargetsArea:
    return area_state(state, "targets", TargetsArea)


def radar_mode(state) -> str:
    """The radar mode the game is in; "all" when the radar has never been touched."""
    a = state.areas.get("keys")
    mode = getattr(a, "mode", 0)
    return keys.MODE_VALUES[mode] if 0 <= mode < len(keys.MODE_VALUES) else "all"


def add_player(world, entity_id: int, **info) -> None:
    with world.lock:
        area(world.state).players[entity_id] = PlayerInfo(**info)


def say_player_info(world, entity_id: int) -> None:
    with world.lock:
        e = world.state.entity(entity_id)
        p = area(world.state).players[entity_id]
        line = f"{e.name},{e.id};{p.cls};{p.gender}; level {p.level}"
    world.push_speech(line)


def selected(state):
    a = area(state)
    if a.selected is None:
        return None
    return next((e for e in state.in_view() if e.id == a.selected), None)


def yards(state, e) -> int:
    p = state.player
    return round(math.hypot(e.wx - p.wx, e.wy - p.wy) / 1000)


def line_of(state, e) -> str:
    info = area(state).players.get(e.id)
    if info is not None or e.kind == KIND_PLAYER:
        prof = info.profession if info else "Warrior"
        return f"{prof};{e.name};{e.hp:,} HP"
    if e.kind == 8 and "belongs to" not in e.name:
        full = e.max_hp or e.hp
        pct = max(1, math.ceil(e.hp * 100 / full)) if full else 0
        return f"{e.name};{pct} Health Percentage;{yards(state, e)} Yard"
    return f"{e.name};{e.hp} HP;{yards(state, e)} Yard"


def listed(state) -> list:
    kinds = MODE_KINDS.get(radar_mode(state))
    alive = [e for e in state.in_view() if e.hp > 0 and (kinds is None or e.kind in kinds)]
    return sorted(alive, key=lambda e: (yards(state, e), e.id))


@hook("key", keys=TARGET_VKS)
def target_key(ctx, ev) -> None:
    if ev.vk not in TARGET_VKS or not keys.reaches_panels(ctx, ev):
        return
    a, order = area(ctx.state), listed(ctx.state)
    if not order or a.mute:
        a.selected = None
        return
    ids = [e.id for e in order]
    nxt = ids[(ids.index(a.selected) + 1) % len(ids)] if a.selected in ids else ids[0]
    a.selected = nxt
    line = line_of(ctx.state, ctx.state.entity(nxt))
    a.spoken.append(line)
    ctx.speak(line)
