"""The storehouse's deposit menu. "Deposit item" in a keeper's NPC menu (npcs.py rows; the keepers are
`keepers`) opens the list of what the bag holds, "All items" order, one row per pile:
"<slot>; <count> <name>; weight 1". "s" moves the cursor and the game speaks the row; past the last
row it comes round to the first. Enter on a row opens the quantity dialog (desktop.py) with "Please
fill in the quantity". A number of at least 1 deposits that many, at most the pile: the pile shrinks
and a pile that went whole leaves the list, its row collapsing under the cursor (the cursor then
stands where the next row moved to, which only a fresh menu makes plain). The game says "Deposited
<n> <name>"; with `capacity` piles already in storage it says "The storage is full" and nothing
moves; 0 or nothing gets "Please enter the quantity correctly". Escape closes the list (keys.py),
a second one the keeper's menu.

    from practice_world.commands import storage_deposit
    storage_deposit.configure(world, keepers={"Storehouse Keeper"}, capacity=50)
    npcs.configure(world, rows={"Storehouse Keeper": storage_deposit.KEEPER_ROWS})
    storage_deposit.area(world.state).stored     # {name: count}
    storage_deposit.area(world.state).typed      # every value the quantity dialog accepted
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..areas import area_state, configure_area, hook
from . import _row_pace, bag, keys, npcs

VK_S, VK_ENTER = 83, 13
PANEL_PREFIX = "deposit: "
KEEPER_ROWS = ["Take item", "Deposit item", "Leave"]
PROMPT = "Please fill in the quantity"


@dataclass
class DepositArea:
    keepers: set[str] = field(default_factory=set)
    capacity: int = 100                 # piles the storehouse holds at most
    stored: dict[str, int] = field(default_factory=dict)
    typed: list[str] = field(default_factory=list)
    cursor: int = -1
    _picked_seen: int = 0


def area(state) -> DepositArea:
    return area_state(state, "storage_deposit", DepositArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "storage_deposit", fields,
                   lambda k, v: set(v) if k == "keepers" else (dict(v) if k == "stored" else v))


def _piles(state) -> list[bag.Pile]:
    b = bag.area(state)
    return [p for p in b.potion_rows + b.other_rows if p.count > 0]


def _row(i: int, p: bag.Pile) -> str:
    return f"{i + 1}; {p.count} {p.name}; weight 1"


def open_list(state) -> str | None:
    top = keys.top_panel(state)
    return top[len(PANEL_PREFIX):] if top and top.startswith(PANEL_PREFIX) else None


def _deposit(ctx, pile: bag.Pile, value: str) -> None:
    a = area(ctx.state)
    a.typed.append(value)
    qty = int(value) if value.isdigit() else 0
    if qty <= 0:
        ctx.speak("Please enter the quantity correctly")
        return
    if pile.name not in a.stored and len(a.stored) >= a.capacity:
        ctx.speak("The storage is full")
        return
    qty = min(qty, pile.count)
    pile.count -= qty
    a.stored[pile.name] = a.stored.get(pile.name, 0) + qty
    b = bag.area(ctx.state)
    for rows in (b.potion_rows, b.other_rows):
        rows[:] = [p for p in rows if p.count > 0]
    ctx.speak(f"Deposited {qty} {pile.name}")


@hook("key", panels=(PANEL_PREFIX,), keys={VK_ENTER})
def deposit_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    s, a = ctx.state, area(ctx.state)
    if open_list(s) is None:
        n = npcs.area(s)
        fresh, a._picked_seen = len(n.picked) > a._picked_seen, len(n.picked)
        if ev.vk != VK_ENTER or not fresh or npcs.open_menu(s) is None:
            return
        npc, row = n.picked[-1]
        if row != "Deposit item" or npc not in a.keepers or npc != npcs.open_menu(s):
            return
        keys.area(s).panels.append(PANEL_PREFIX + npc)
        a.cursor = -1
        return
    piles = _piles(s)
    if ev.vk == VK_S and piles:
        keys.area(s).held.discard(ev.vk)    # the cursor moves, the character stays
        a.cursor = (a.cursor + 1) % len(piles)
        _row_pace.say_row(ctx, _row(a.cursor, piles[a.cursor]))
    elif ev.vk == VK_ENTER and 0 <= a.cursor < len(piles) and ctx.world.desktop.quantity_dialog() is None:
        pile = piles[a.cursor]
        q = ctx.world.desktop.open_quantity(native=True)
        q.on_accept = lambda c, value, pile=pile: _deposit(c, pile, value)
        ctx.speak(PROMPT)
