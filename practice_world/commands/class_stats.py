"""The character's class metric and the T stat line, and the combat announcements that go with it.

- T speaks "<metric>;<fusion>" and, while the pet is out (pets.py), ";<amiability>" after it:
  "0;87.0" without the pet, "0;87.0;97.4" with it. The fusion power always carries a decimal point.
- `kind` says what the first field holds: "rage" (the rage, 0..`max_metric`), "combos" (the combo
  count, 0..`max_metric`), "healer" ("s<spirit> e<essence>", no number), "none" (always 0).
- Every hit that lands (combat.py's hits) raises rage or combos by `per_hit`, up to `max_metric`.
- `costs` (key name -> cost): a press of that key on a route that reaches the game's bindings spends
  the cost while the metric covers it; with less it spends nothing.
- `t_delay`: the T reply comes that many seconds late (a slow client); `t_silent`: it never comes.
- `crit_every` (0: never): every such landed hit is a critical, and the game says "Critical hit <damage>".
- `dodge_every` (0: never): every such hit is dodged by the target ("Dodge"), which takes no HP off it.
- `dodged_every` (0: never): every such bite of the target is dodged by the character ("Dodged
  attack"), which costs the character no HP.

    from practice_world.commands import class_stats
    class_stats.configure(w, kind="rage", per_hit=10, costs={"3": 50})
    class_stats.area(w.state).t_asked         # the world's clock at every T press
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..areas import area_state, configure_area, hook
from . import combat, keys, pets, targets

VK_T = 84


@dataclass
class ClassStatsArea:
    kind: str = "none"
    metric: int = 0
    max_metric: int = 100
    per_hit: int = 0
    costs: dict[str, int] = field(default_factory=dict)
    spirit: int = 12
    essence: int = 34
    t_delay: float = 0.0
    t_silent: bool = False
    crit_every: int = 0
    dodge_every: int = 0
    dodged_every: int = 0
    t_asked: list[float] = field(default_factory=list)
    spent: list[tuple[str, int]] = field(default_factory=list)   # (key, cost) of every spending press
    _pending: list[tuple[float, str]] = field(default_factory=list)
    _hits_seen: int = 0
    _landed: int = 0
    _last_hp: int | None = None
    _bites: int = 0


def area(state) -> ClassStatsArea:
    return area_state(state, "class_stats", ClassStatsArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "class_stats", fields)


def t_line(state) -> str:
    a, p = area(state), pets.area(state)
    first = f"s{a.spirit} e{a.essence}" if a.kind == "healer" else str(a.metric if a.kind in ("rage", "combos") else 0)
    line = f"{first};{p.fusion:.1f}"
    return f"{line};{p.amiability:.1f}" if p.out else line


@hook("key")
def class_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev) or ctx.state.held_modifiers & keys.SHIFT_VKS:
        return
    a, now = area(ctx.state), clock.now()
    if ev.vk == VK_T:
        a.t_asked.append(now)
        if a.t_silent:
            return
        if a.t_delay > 0:
            a._pending.append((now + a.t_delay, t_line(ctx.state)))
        else:
            ctx.speak(t_line(ctx.state))
        return
    for name, cost in a.costs.items():
        if combat.vk_of(name) == ev.vk and a.kind in ("rage", "combos") and a.metric >= cost:
            a.metric -= cost
            a.spent.append((name, cost))


def _new_hits(ctx, a: ClassStatsArea) -> None:
    hits = combat.area(ctx.state).hits
    for i in range(a._hits_seen, len(hits)):
        name, tid, dealt = hits[i]
        a._landed += 1
        target = ctx.state.entity(tid)
        if a.dodge_every and a._landed % a.dodge_every == 0 and target is not None and target.hp > 0:
            target.hp += dealt          # the target dodged: the hit took nothing off
            ctx.speak("Dodge")
            continue
        if a.kind in ("rage", "combos"):
            a.metric = min(a.max_metric, a.metric + a.per_hit)
        if a.crit_every and a._landed % a.crit_every == 0:
            ctx.speak(f"Critical hit {dealt}")
    a._hits_seen = len(hits)


def _bites(ctx, a: ClassStatsArea) -> None:
    hp = ctx.state.player.hp
    if a._last_hp is not None and hp < a._last_hp and targets.selected(ctx.state) is not None:
        a._bites += 1
        if a.dodged_every and a._bites % a.dodged_every == 0:
            ctx.state.player.hp = hp = a._last_hp   # the character dodged the bite
            ctx.speak("Dodged attack")
    a._last_hp = hp


def _nothing_new(state) -> bool:
    """No hit landed, no HP lost and no line due since the last tick."""
    a = area(state)
    return (not a._pending and a._last_hp == state.player.hp
            and a._hits_seen == len(combat.area(state).hits))


@hook("tick", idle=_nothing_new)
def class_tick(ctx, dt: float) -> None:
    a, now = area(ctx.state), clock.now()
    _new_hits(ctx, a)
    _bites(ctx, a)
    due = [line for at, line in a._pending if at <= now]
    a._pending = [(at, line) for at, line in a._pending if at > now]
    for line in due:
        ctx.speak(line)
