"""The number keys' bindings to bag items: with the bag open and the cursor on a pile, Left Ctrl +
Left Alt + a digit binds that pile to the digit, silently. From then on the digit (without the
chord) uses one of the pile: the game says what is left, "<n> <name>", with " (restricted)" for a
bound pile, and the item takes effect (a red potion heals the character, a blue one restores MP, the
pet's potions the pet). When the resource is already full, or the pile is empty, the key says
nothing and uses nothing. A bound digit is this area's: the default potion keys of health.py stand
aside for it. The character's red and blue potions keep their one shared cooldown whichever key
drinks them: a bound digit that would drink one during it says nothing and uses nothing, and a
drink by it starts the cooldown for every key. The pet's red and blue potions share a cooldown of
their own (pets.py's `potion_cd`) in the same way. A key-down of a digit still held is ignored, as the
client does. The pile is the bag's own (bag.py): its last use takes it out of the bag, and the key
then says nothing until a pile is bound to it again. Every press of a bound digit on the
character's potions joins health.py's record of presses (taken or not), so the world's tally counts
every drink.

    from practice_world.commands import bag, hotbar
    hotbar.bind(world, "1", bag.piles_named(world.state, "Large Red Potion")[0])
    hotbar.area(world.state).bound            # digit -> the pile it uses
    hotbar.area(world.state).chords           # (digit, pile name) of every binding chord, in order
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..areas import area_state, hook
from . import bag, health, keys, pets

PET_HEAL_HP = 600


@dataclass
class HotbarArea:
    bound: dict[str, bag.Pile] = field(default_factory=dict)
    chords: list[tuple[str, str]] = field(default_factory=list)
    uses: list[tuple[str, str, bool]] = field(default_factory=list)   # (digit, item, used)
    held: set[str] = field(default_factory=set)                        # digits down now


def area(state) -> HotbarArea:
    return area_state(state, "hotbar", HotbarArea)


def bind(world, digit: str, pile: bag.Pile) -> None:
    with world.lock:
        area(world.state).bound[digit] = pile


DIGIT_VKS = frozenset(range(48, 58))


def _digit(vk: int) -> str | None:
    return chr(vk) if vk in DIGIT_VKS else None


def _owns(state, vk: int) -> bool:
    d = _digit(vk)
    return d is not None and d in area(state).bound


health.KEYS_TAKEN_ELSEWHERE.append(_owns)


def _character_potion(name: str) -> str:
    """"red"/"blue" for the character's own potions, "" for anything else."""
    n = name.lower()
    if "pet" in n or "potion" not in n:
        return ""
    return "red" if "red" in n else "blue" if "blue" in n else ""


def _pet_potion(name: str) -> bool:
    n = name.lower()
    return "pet" in n and "potion" in n


def _use(ctx, pile: bag.Pile) -> bool:
    """Takes effect when the resource has room; False when it is full."""
    s, k = ctx.state, keys.area(ctx.state)
    name = pile.name.lower()
    p = s.player
    if "pet" in name and "red" in name:
        cap = pets.area(s).max_hp
        if k.pet_hp >= cap:
            return False
        k.pet_hp = min(cap, k.pet_hp + PET_HEAL_HP)
    elif "pet" in name and "blue" in name:
        cap = pets.area(s).max_mp
        if k.pet_mp >= cap:
            return False
        k.pet_mp = cap
    elif "red" in name:
        if p.hp >= p.max_hp:
            return False
        p.hp = min(p.max_hp, p.hp + health.area(s).heal_hp)
    elif "blue" in name:
        if k.mp >= k.max_mp:
            return False
        k.mp = min(k.max_mp, k.mp + health.area(s).mana_mp)
    return True


@hook("key", keys=DIGIT_VKS)
def hotbar_key(ctx, ev) -> None:
    d = _digit(ev.vk)
    if d is None:
        return
    a = area(ctx.state)
    if not ev.down:
        a.held.discard(d)
        return
    if d in a.held or not keys.reaches_panels(ctx, ev):
        return                          # a key-down of a held key is ignored, as the client does
    a.held.add(d)
    if keys.bind_chord_held(ctx.state):
        pile = bag.pile_under_cursor(ctx.state)
        if pile is not None:
            a.bound[d] = pile
            a.chords.append((d, pile.name))
        return
    pile = a.bound.get(d)
    if pile is None:
        return
    now = clock.now()
    slot = _character_potion(pile.name)
    pet_potion = _pet_potion(pile.name)
    hp_before, mp_before = ctx.state.player.hp, keys.area(ctx.state).mp
    # Each family of potions waits for the cooldown it shares, whichever key drinks it.
    if slot:
        ready = health.cooldown_over(ctx.state, now)
    else:
        ready = not pet_potion or now >= pets.area(ctx.state).potion_ready_at
    used = ready and pile.count > 0 and _use(ctx, pile)
    a.uses.append((d, pile.name, used))
    if used and pet_potion:
        pets.area(ctx.state).potion_ready_at = now + pets.area(ctx.state).potion_cd
    if slot:                            # the health area's record of drinks holds every key's
        health.area(ctx.state).presses.append((now, slot, used))
        if used:
            health.note_drink(ctx.state, slot, now, hp_before, mp_before)
    if used:
        bag.use_one(ctx.state, pile)
        ctx.speak(health.count_line(pile))
