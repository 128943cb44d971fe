"""The pet: out (Shift+R speaks its "HP; MP" from keys.py's pet_hp and pet_mp), killed, or resting.

- `kill(world)`, or the Shift+R poll number `dies_after_polls`: the pet dies; the game says "Your pet was killed by <killer> (<id>)", its HP and MP
  read 0 and it cannot come back for `respawn_cd` seconds.
- The bag's pets tab (bag.py) lists its row: "<pet>; <hp> hp" while out, "<pet>; CD <m> min <s> sec
  remaining" during the cooldown, the bare name while it rests. Right Ctrl on that row summons a
  resting pet (full HP and MP again); during the cooldown or while out it does nothing.
- The pet's red and blue potions (drunk by bound keys, hotbar.py) share one cooldown of their own,
  `potion_cd` seconds, apart from the character's.
- The T line (class_stats.py) carries the amiability while the pet is out. The food key
  (`food_key`, default "5") raises the amiability by `food_gain` (at most 100) while rolls are left.

    from practice_world.commands import pets
    pets.configure(world, name="Frost", respawn_cd=4.0)
    pets.kill(world)
    pets.area(world.state).summons          # the world's clock at every summon
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..areas import area_state, configure_area, hook
from . import bag, keys

VK_RCTRL = 163


@dataclass
class PetsArea:
    name: str = "Frost"
    out: bool = True
    max_hp: int = 1800
    max_mp: int = 640
    respawn_cd: float = 1800.0
    back_at: float = 0.0                # the world's clock when the cooldown ends
    potion_cd: float = 22.0             # the pet's red and blue potions' shared cooldown
    potion_ready_at: float = 0.0        # the world's clock when it ends
    killer: str = "Goblin"
    amiability: float = 97.4
    fusion: float = 87.0
    food_key: str = "5"
    food_gain: float = 20.0
    rolls: int = 12
    dies_after_polls: int = 0           # killed once, right after answering that many Shift+R (0: never)
    polls: int = 0
    deaths: list[float] = field(default_factory=list)
    summons: list[float] = field(default_factory=list)
    feedings: list[float] = field(default_factory=list)


def area(state) -> PetsArea:
    return area_state(state, "pets", PetsArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "pets", fields)


def _die(state) -> str:
    a, k = area(state), keys.area(state)
    now = clock.now()
    a.out = False
    a.back_at = now + a.respawn_cd
    a.deaths.append(now)
    k.pet_hp = k.pet_mp = 0
    return f"Your pet was killed by {a.killer} (40213)"


def kill(world) -> float:
    """The pet dies now; returns the moment (the world's clock)."""
    with world.lock:
        line = _die(world.state)
        when = area(world.state).deaths[-1]
    world.push_speech(line)
    return when


def rows(state) -> list[str]:
    a, k = area(state), keys.area(state)
    if a.out:
        return [f"{a.name}; {k.pet_hp:,} hp"]
    left = a.back_at - clock.now()
    if left > 0:
        m, s = divmod(int(left + 0.999), 60)
        return [f"{a.name}; CD {m} min {s} sec remaining"]
    return [a.name]


bag.TAB_ROWS["pets"] = rows


def _on_pet_row(state) -> bool:
    b = bag.area(state)
    return bag.is_open(state) and b.main == "pets" and b.cursor == 0


@hook("key")
def pet_key(ctx, ev) -> None:
    if not ev.down or not ev.taken or ev.strategy == "focusowner":
        return
    a, k = area(ctx.state), keys.area(ctx.state)
    now = clock.now()
    if ev.vk == keys.VK_R and ctx.state.held_modifiers & keys.SHIFT_VKS and keys.reaches_panels(ctx, ev):
        a.polls += a.out                # keys.py has just answered with the pet's pair
        if a.out and a.dies_after_polls and a.polls >= a.dies_after_polls:
            a.dies_after_polls = 0      # once
            ctx.speak(_die(ctx.state))
    elif ev.vk == VK_RCTRL and _on_pet_row(ctx.state):
        if not a.out and now >= a.back_at:
            a.out = True
            k.pet_hp, k.pet_mp = a.max_hp, a.max_mp
            a.summons.append(now)
    elif (len(a.food_key) == 1 and ev.vk == ord(a.food_key.upper()) and keys.reaches_panels(ctx, ev)
          and not keys.bind_chord_held(ctx.state)):
        if a.out and a.rolls > 0:
            a.rolls -= 1
            a.amiability = min(100.0, a.amiability + a.food_gain)
            a.feedings.append(now)
