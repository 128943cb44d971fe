"""Destroying a bag stack: Shift+Delete on the bag row under the cursor (bag.py) opens the quantity
dialog (desktop.py) with the game's prompt "Please enter the quantity of <name> to discard; Press
Enter to confirm, Escape to cancel". A number from 1 to the stack's count destroys that many (a stack
that goes whole leaves the list) and the game says "Discarded <n> <name>"; a larger one gets "not
enough", 0 or nothing "Please enter the quantity correctly"; nothing is destroyed then.

With `whole_stack_above_count` a larger number destroys the whole stack (the box caps what is
typed at the stack's size), and with `row_after` set the bag speaks the row that moved under the
cursor that many seconds after a discard. Piles named in `kept` cannot be thrown away: Shift+Delete
on them says nothing and leaves a silent refusal up until Escape.

    from practice_world.commands import bag_discard
    bag_discard.area(world.state).typed       # (stack name, value) of every accepted dialog
    bag_discard.area(world.state).destroyed   # (stack name, count) of every discard
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..areas import area_state, hook
from . import _row_pace, bag, keys

VK_DELETE, VK_LSHIFT, VK_SHIFT = 46, 160, 16
REFUSED = "discard refused"


@dataclass
class DiscardArea:
    typed: list[tuple[str, str]] = field(default_factory=list)
    destroyed: list[tuple[str, int]] = field(default_factory=list)
    whole_stack_above_count: bool = False
    row_after: float | None = None
    kept: set[str] = field(default_factory=set)
    refused: list[str] = field(default_factory=list)     # Shift+Delete on a kept pile


def area(state) -> DiscardArea:
    return area_state(state, "bag_discard", DiscardArea)


def prompt(name: str) -> str:
    return f"Please enter the quantity of {name} to discard; Press Enter to confirm, Escape to cancel"


def _discard(ctx, pile: bag.Pile, value: str) -> None:
    a = area(ctx.state)
    a.typed.append((pile.name, value))
    qty = int(value) if value.isdigit() else 0
    if qty <= 0:
        ctx.speak("Please enter the quantity correctly")
        return
    if qty > pile.count and a.whole_stack_above_count:
        qty = pile.count
    if qty > pile.count:
        ctx.speak("not enough")
        return
    pile.count -= qty
    a.destroyed.append((pile.name, qty))
    b = bag.area(ctx.state)
    for rows in (b.potion_rows, b.other_rows, *b.subcategory_rows.values()):
        rows[:] = [p for p in rows if p.count > 0]
    ctx.speak(f"Discarded {qty} {pile.name}")
    if a.row_after is not None:
        lines = bag.rows(ctx.state)
        if lines:
            b.cursor = b.cursor if b.cursor < len(lines) else 0
            _row_pace.say_later(ctx, lines[b.cursor], a.row_after)


@hook("key", keys={VK_DELETE})
def discard_key(ctx, ev) -> None:
    if ev.vk != VK_DELETE or not keys.reaches_panels(ctx, ev):
        return
    mods = ctx.state.held_modifiers
    if VK_LSHIFT not in mods and VK_SHIFT not in mods:
        return
    pile = bag.pile_under_cursor(ctx.state)
    if pile is None or ctx.world.desktop.quantity_dialog() is not None:
        return
    if pile.name in area(ctx.state).kept:
        # No prompt; the game holds the key in a silent refusal that Escape dismisses.
        area(ctx.state).refused.append(pile.name)
        keys.area(ctx.state).panels.append(REFUSED)
        return
    q = ctx.world.desktop.open_quantity(native=True)
    q.on_accept = lambda c, value, pile=pile: _discard(c, pile, value)
    ctx.speak(prompt(pile.name))
