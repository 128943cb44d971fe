"""Loot lying in the field. The pickup key (`key`, "" = none) picks up the nearest drop within one
tile of the character: it goes into the bag, taking one unit of the bag's room (shops.py `room`),
and the game says "You picked up <name>". With no room left the drop stays and the game says the
one word "overweight", the same word a shop counter says for an order that does not fit.

    from practice_world.commands import field_loot
    field_loot.configure(world, key="z", drops=[field_loot.Drop("Wolf Fang", (150, 98))])
    shops.configure(world, room=0)           # a full bag
    field_loot.area(world.state).refused     # drops the full bag refused, in order
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..areas import area_state, configure_area, hook
from . import combat

REACH = 1


@dataclass
class Drop:
    name: str
    tile: tuple[int, int]


@dataclass
class FieldLootArea:
    key: str = ""
    drops: list[Drop] = field(default_factory=list)
    picked: list[str] = field(default_factory=list)
    refused: list[str] = field(default_factory=list)


def area(state) -> FieldLootArea:
    return area_state(state, "field_loot", FieldLootArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "field_loot", fields, lambda k, v: list(v) if k == "drops" else v)


@hook("key")
def pickup_key(ctx, ev) -> None:
    a = area(ctx.state)
    if not a.key or not ev.down or not ev.taken or ev.vk != combat.vk_of(a.key):
        return
    from . import shops                 # loaded by now; imported here to keep the areas' load order
    px, py = ctx.state.player.tile
    near = [d for d in a.drops if max(abs(d.tile[0] - px), abs(d.tile[1] - py)) <= REACH]
    if not near:
        return
    drop = min(near, key=lambda d: max(abs(d.tile[0] - px), abs(d.tile[1] - py)))
    bag_room = shops.area(ctx.state)
    if bag_room.room <= 0:
        a.refused.append(drop.name)
        ctx.speak("overweight")
        return
    bag_room.room -= 1
    a.drops.remove(drop)
    a.picked.append(drop.name)
    ctx.speak(f"You picked up {drop.name}")
