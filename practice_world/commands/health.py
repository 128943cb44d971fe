"""Health and potions: damage, potions with cooldowns, MP, and a healer's heal skill.

- Damage: `damage_per_sec` HP a second while the character lives (over time; 0 by default), except
  on the `safe_maps` (town.py adds its city), and `burst(world, hp)` takes a chunk at once. HP never falls below 0; a character at 0 takes no more.
- Potions: the keys 1 (red, `Large Red Potion`, heals `heal_hp`) and 2 (blue, `Large Blue Potion`,
  restores `mana_mp` MP, up to the keys area's `max_mp`), bound as the settings' defaults bind them. Red and blue share one cooldown,
  `potion_cd` seconds, as the game's do. The stock is the bag's (bag.py): a key drinks from the first
  pile of its potion in the bag's order. A press that the game takes (cooldown over, a pile left)
  heals, takes one from that pile and speaks the count line "<left> <name>" (" (restricted)" for a
  restricted pile); a press during the cooldown or with no pile stays silent and changes nothing.
  The cooldown is the potions', not the keys': a digit bound to a potion pile (hotbar.py) waits for
  it and starts it as keys 1 and 2 do. A key-down of a key still held is ignored, as the client does.
  `red_stock` and `blue_stock` read (and set) what the bag holds of each.
- Healer: `heal_skill_key` (a key name, "" = none) restores `heal_skill_hp` with its own cooldown
  `heal_skill_cd`; it says nothing.
- R ("HP; MP") is answered by the keys area (keys.py) from the character's HP and that area's MP.

    from practice_world.commands import health
    health.configure(world, damage_per_sec=300, potion_cd=2.0)
    health.set_stock(world, red=0)            # no red pile in the bag: every press stays silent
    health.burst(world, 2000)
    health.area(world.state).presses          # (time, slot, drunk) of every potion press that arrived
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..world import KeyEvent
from ..areas import configure_area, hook
from . import bag, keys

VK_1, VK_2 = 49, 50
# Digit keys another area has bound to a bag item (hotbar.py): a press of one is that area's, not the
# default potion binding's. Each entry answers (state, vk).
KEYS_TAKEN_ELSEWHERE: list = []


@dataclass
class HealthArea:
    damage_per_sec: float = 0.0
    potion_cd: float = 11.0              # the red and blue potions' shared cooldown
    heal_hp: int = 1500
    mana_mp: int = 20000
    red_name: str = "Large Red Potion"
    blue_name: str = "Large Blue Potion"
    heal_skill_key: str = ""             # e.g. "3"; "" = no healer class
    heal_skill_hp: int = 2500
    heal_skill_cd: float = 5.0
    potion_ready_at: float = 0.0         # the world's clock when the shared cooldown ends
    skill_ready_at: float = 0.0
    presses: list[tuple[float, str, bool]] = field(default_factory=list)   # (time, "red"/"blue"/"skill", taken)
    hp_at_drink: list[tuple[float, str, int]] = field(default_factory=list)  # (time, slot, HP just before it)
    mp_at_drink: list[tuple[float, int]] = field(default_factory=list)       # (time, MP just before a blue drink)
    bursts: list[float] = field(default_factory=list)                     # time of each burst
    held: set[int] = field(default_factory=set)
    # Maps where no monster reaches the character (a city's streets): the damage stops there.
    safe_maps: set[int] = field(default_factory=set)
    _frac: float = 0.0
    _state: object = field(default=None, repr=False, compare=False)

    # One stock: what the potion keys drink from is what the bag holds.
    @property
    def red_stock(self) -> int:
        return bag.total(self._state, self.red_name)

    @red_stock.setter
    def red_stock(self, n: int) -> None:
        bag.set_total(self._state, self.red_name, n)

    @property
    def blue_stock(self) -> int:
        return bag.total(self._state, self.blue_name)

    @blue_stock.setter
    def blue_stock(self, n: int) -> None:
        bag.set_total(self._state, self.blue_name, n)


def area(state) -> HealthArea:
    a = state.areas.get("health")
    if a is None:
        a = state.areas["health"] = HealthArea(_state=state)
    return a


def configure(world, **fields) -> None:
    """Set fields of this area (damage_per_sec, potion_cd, heal_hp, heal_skill_key, ...)."""
    configure_area(world, area, "health", fields)


def set_stock(world, red: int | None = None, blue: int | None = None) -> None:
    """The bag holds that many red (blue) potions, in one pile."""
    with world.lock:
        a = area(world.state)
        if red is not None:
            a.red_stock = red
        if blue is not None:
            a.blue_stock = blue


def burst(world, hp: int) -> float:
    """The character loses `hp` at once; returns the moment it happened (the world's clock)."""
    with world.lock:
        p = world.state.player
        p.hp = max(0, p.hp - hp)
        now = clock.now()
        area(world.state).bursts.append(now)
        return now


def presses_of(world, slot: str) -> list[tuple[float, bool]]:
    with world.lock:
        return [(t, taken) for t, s, taken in area(world.state).presses if s == slot]


def _pile_drunk_from(state, name: str) -> bag.Pile | None:
    return next((p for p in bag.piles_named(state, name) if p.count > 0), None)


def count_line(pile: bag.Pile) -> str:
    """What the game says after a drink from the pile: what is left, count first."""
    return f"{pile.count} {pile.name}" + (" (restricted)" if pile.restricted else "")


def cooldown_over(state, now: float) -> bool:
    """The red and blue potions' shared cooldown has run out: the game takes a drink of either."""
    return now >= area(state).potion_ready_at


def note_drink(state, slot: str, now: float, hp_before: int, mp_before: int | None = None) -> None:
    """The character drank its `slot` potion now, by whichever key, with `hp_before` HP (and
    `mp_before` MP, the MP now when not given) just before it: the record holds it, and the shared
    cooldown starts."""
    a = area(state)
    a.hp_at_drink.append((now, slot, hp_before))
    if slot == "blue":
        a.mp_at_drink.append((now, keys.area(state).mp if mp_before is None else mp_before))
    a.potion_ready_at = now + a.potion_cd


def drink(ctx, slot: str, pile: bag.Pile | None, now: float) -> bool:
    """A press of a potion key for `slot` ("red"/"blue") that drinks from `pile`: taken when the shared
    cooldown is over and the pile holds one. Records the press either way; True when taken."""
    a = area(ctx.state)
    taken = cooldown_over(ctx.state, now) and pile is not None and pile.count > 0
    a.presses.append((now, slot, taken))
    if not taken:
        return False
    p = ctx.state.player
    note_drink(ctx.state, slot, now, p.hp)
    bag.use_one(ctx.state, pile)
    if slot == "red":
        if p.hp > 0:
            p.hp = min(p.max_hp, p.hp + a.heal_hp)
    else:
        k = keys.area(ctx.state)
        k.mp = min(k.max_mp, k.mp + a.mana_mp)
    ctx.speak(count_line(pile))
    return True


def _drink(ctx, a: HealthArea, slot: str, now: float) -> None:
    drink(ctx, slot, _pile_drunk_from(ctx.state, a.red_name if slot == "red" else a.blue_name), now)


def _skill_vk(a: HealthArea) -> int | None:
    k = a.heal_skill_key.strip().lower()
    return ord(k.upper()) if len(k) == 1 and k.isalnum() else None


@hook("key", held_repeats=False)
def potion_key(ctx, ev: KeyEvent) -> None:
    a = area(ctx.state)
    if not ev.down:
        a.held.discard(ev.vk)
        return
    if ev.vk in a.held or not keys.reaches_panels(ctx, ev):
        return                              # a key-down of a held key is ignored, as the client does
    if keys.bind_chord_held(ctx.state) or any(owner(ctx.state, ev.vk) for owner in KEYS_TAKEN_ELSEWHERE):
        return
    a.held.add(ev.vk)
    now = clock.now()
    if ev.vk == _skill_vk(a):
        taken = now >= a.skill_ready_at
        a.presses.append((now, "skill", taken))
        if taken:
            a.skill_ready_at = now + a.heal_skill_cd
            p = ctx.state.player
            if p.hp > 0:
                p.hp = min(p.max_hp, p.hp + a.heal_skill_hp)
    elif ev.vk == VK_1:
        _drink(ctx, a, "red", now)
    elif ev.vk == VK_2:
        _drink(ctx, a, "blue", now)


@hook("tick")
def damage_over_time(ctx, dt: float) -> None:
    a = area(ctx.state)
    p = ctx.state.player
    if a.damage_per_sec <= 0 or p.hp <= 0 or ctx.state.map_id in a.safe_maps:
        return
    a._frac += a.damage_per_sec * dt
    whole = int(a._frac)
    a._frac -= whole
    p.hp = max(0, p.hp - whole)
