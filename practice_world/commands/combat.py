"""Fighting the selected target (targets.py): attack keys lower its HP, skills have cooldowns,
CapsLock toggles the skill bar, F speaks the target's HP.

- Every key in `skills` is an attack on the bar it names (0: either bar): a press on that bar while
  the skill is ready takes `damage` HP off the selected target and starts its cooldown; a press on
  cooldown or on the wrong bar does nothing. Unknown keys are no attack.
- A held attack key (cooldown 0) keeps auto-attacking every `auto_every` seconds, as the game does.
- CapsLock toggles the bar and the game says "first tab" or "second tab".
- F speaks "<hp>; 0" for the selected target ("0; 0" once it is dead); with nothing selected, nothing.
- An attack reaches a target only within the attack range of the character's class (`ranges`, tiles
  of straight distance, by `character_class`; classes not listed reach `default_range`): out of range
  the press lands nothing and is counted in `out_of_range`, so the character must walk to its target.
- `no_damage`: the character lands nothing (a swallowed-keys or empty-mana fault).
- A hit on another player is recorded in `player_hits`: the bot must never make one. A service NPC
  cannot be hurt: an attack on one lands nothing and is recorded in `npc_hits`.

    from practice_world.commands import combat
    combat.configure(w, skills={"j": combat.Skill(40), "k": combat.Skill(120, cooldown=10)})
    combat.configure(w, character_class="Warrior")     # reaches 5 tiles instead of the Elf's 20
    combat.area(w.state).hits        # [(key, target id, damage), ...]
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

from .. import clock
from ..world import KIND_NPC, KIND_PLAYER, TILE
from ..areas import area_state, configure_area, hook
from . import keys, targets

VK_CAPSLOCK, VK_F = 20, 70

# Attack range in tiles by class, lower-case: melee classes strike next to their target, the others
# from afar.
CLASS_RANGES = {"warrior": 5.0, "assassin": 5.0, "orc": 5.0, "ork": 5.0,
                "priest": 20.0, "sorcerer": 20.0, "elf": 20.0, "mage": 20.0, "hunter": 20.0}


def vk_of(name: str) -> int:
    name = name.lower()
    if len(name) == 1 and name.isalnum():
        return ord(name.upper())
    if name.startswith("f") and name[1:].isdigit():
        return 111 + int(name[1:])
    return {";": 186, "capslock": VK_CAPSLOCK}[name]


@dataclass
class Skill:
    damage: int
    cooldown: float = 0.0
    bar: int = 0                    # 0 either bar, else 1 or 2


@dataclass
class CombatArea:
    skills: dict[str, Skill] = field(default_factory=lambda: {"h": Skill(50), "j": Skill(50)})
    bar: int = 1
    character_class: str = "Elf"    # the character panel's default class
    ranges: dict[str, float] = field(default_factory=lambda: dict(CLASS_RANGES))
    default_range: float = 20.0
    out_of_range: int = 0           # presses on a target beyond the reach
    no_damage: bool = False
    auto_every: float = 0.5
    ready_at: dict[str, float] = field(default_factory=dict)
    down: set[int] = field(default_factory=set)           # attack keys down, for the auto-attack
    hits: list[tuple[str, int, int]] = field(default_factory=list)
    player_hits: list[tuple[str, int]] = field(default_factory=list)
    npc_hits: list[tuple[str, int]] = field(default_factory=list)
    toggles: int = 0
    _auto_due: float = 0.0


def area(state) -> CombatArea:
    return area_state(state, "combat", CombatArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "combat", fields)


def skill_for(a: CombatArea, vk: int) -> tuple[str, Skill] | None:
    for name, s in a.skills.items():
        if vk_of(name) == vk and s.bar in (0, a.bar):
            return name, s
    return None


def attack_range(a: CombatArea) -> float:
    return a.ranges.get(a.character_class.strip().lower(), a.default_range)


def in_reach(state, a: CombatArea, e) -> bool:
    p = state.player
    return math.hypot(e.wx - p.wx, e.wy - p.wy) <= attack_range(a) * TILE


def strike(ctx, name: str, s: Skill) -> None:
    a, e = area(ctx.state), targets.selected(ctx.state)
    if e is None or e.hp <= 0 or ctx.state.player.hp <= 0:   # the dead deal no damage
        return
    if e.kind == KIND_PLAYER or e.id in targets.area(ctx.state).players:
        a.player_hits.append((name, e.id))
        return
    if e.kind == KIND_NPC:
        a.npc_hits.append((name, e.id))
        return
    if not in_reach(ctx.state, a, e):
        a.out_of_range += 1
        return
    if a.no_damage:
        return
    dealt = min(e.hp, s.damage)
    e.hp -= dealt
    a.hits.append((name, e.id, dealt))


@hook("key")
def combat_key(ctx, ev) -> None:
    a = area(ctx.state)
    if not ev.down:
        a.down.discard(ev.vk)
        return
    if not keys.reaches_panels(ctx, ev) or ev.vk in a.down:
        return                      # a repeat of a held key is no new press
    if ev.vk == VK_CAPSLOCK:
        a.bar = 2 if a.bar == 1 else 1
        a.toggles += 1
        ctx.speak("second tab" if a.bar == 2 else "first tab")
        return
    if ev.vk == VK_F:
        e = targets.selected(ctx.state)
        if e is not None:
            ctx.speak(f"{max(e.hp, 0)}; 0")
        return
    found = skill_for(a, ev.vk)
    if found is None:
        return
    a.down.add(ev.vk)
    name, s = found
    now = clock.now()
    if now < a.ready_at.get(name, 0.0):
        return
    if s.cooldown:
        a.ready_at[name] = now + s.cooldown
    strike(ctx, name, s)


def _no_skill_held(state) -> bool:
    a = area(state)
    return not a.down and a._auto_due == 0.0


@hook("tick", idle=_no_skill_held)
def auto_attack(ctx, dt: float) -> None:
    a = area(ctx.state)
    held = [f for f in (skill_for(a, vk) for vk in a.down & keys.area(ctx.state).held) if f and not f[1].cooldown]
    if not held:
        a._auto_due = 0.0
        return
    a._auto_due += dt
    if a._auto_due >= a.auto_every:
        a._auto_due = 0.0
        strike(ctx, *held[0])
