"""The storehouse NPC, "Ansible Space-Time Storehouse": its menu (npcs.py, rows `MENU_ROWS`) opens
two lists (_lists.py: no row under the cursor at first, "s" wraps round).

- "item storage" speaks "Stored items" and lists what is stored as "<slot>; <count> <name>" (the slot
  counts from `first_slot`, as "34; 200 Large Red Potion"). With `deaf` on its "s" says nothing.
- "deposit item" speaks "Your bag" and lists the bag's piles (bag.py's potions and other piles) as
  "<slot>; <count> <name>; <fields>", fields "tradable" or "restricted"; an emptied pile's row goes.

Enter on a row opens the quantity dialog (native unless `native` is off) and the storehouse says
"Please fill in the quantity". The accepted number, n:
- nothing or 0: "Please enter the quantity correctly";
- a take moves min(n, stored) into the bag (bag.add: a potion joins its pile) and says "taken out", and the storehouse closes its list
  and its menu at once (the next take starts from the NPC again); with `mute_radar_after_take` the
  radar then names nobody (targets.py) while the client's entity list still has the NPC; a take
  larger than the bag's room (shops.py's `room`) moves nothing, and "overweight" comes
  `overweight_delay` seconds later, as every counter of the game refuses an order that does not fit;
- a deposit moves min(n, pile) into storage and says "deposited", unless the item is not stored yet
  and storage already holds `capacity` kinds: then "storage is full" and nothing moves.

    from practice_world.commands import npcs, storehouse
    npcs.configure(world, rows={storehouse.NPC: storehouse.MENU_ROWS})
    storehouse.configure(world, stored={"Large Red Potion": 40})
    storehouse.area(world.state).takes      # (item, value typed) of every take dialog
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..areas import area_state, configure_area, hook
from . import _lists, bag, keys, npcs, shops, targets

NPC = "Ansible Space-Time Storehouse"
MENU_ROWS = ["item storage", "deposit item", "Leave"]
TAKE, DEPOSIT = "storehouse take: ", "storehouse deposit: "
MAX_OVERWEIGHT_DELAY = 10.0


@dataclass
class StorehouseArea:
    stored: dict[str, int] = field(default_factory=dict)   # item -> count, in list order
    capacity: int = 200                 # kinds of item storage holds
    native: bool = True
    prompt: str = "Please fill in the quantity"
    overweight_delay: float = 2.0
    first_slot: int = 1
    deaf: bool = False                  # the take list's "s" draws no line
    mute_radar_after_take: bool = False
    takes: list[tuple[str, str]] = field(default_factory=list)
    deposits: list[tuple[str, str]] = field(default_factory=list)
    cur: _lists.Cursor = field(default_factory=_lists.Cursor)
    _late: list[tuple[float, str]] = field(default_factory=list)


def area(state) -> StorehouseArea:
    return area_state(state, "storehouse", StorehouseArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "storehouse", fields, lambda k, v: dict(v) if k == "stored" else v)


def _stored_rows(a: StorehouseArea) -> list[tuple[str, str]]:
    held = [(name, n) for name, n in a.stored.items() if n > 0]
    return [(name, f"{a.first_slot + i}; {n} {name}") for i, (name, n) in enumerate(held)]


def _bag_piles(state) -> list[bag.Pile]:
    b = bag.area(state)
    return [p for p in b.potion_rows + b.other_rows if p.count > 0]


def _bag_rows(state) -> list[tuple[bag.Pile, str]]:
    return [(p, f"{i}; {p.count} {p.name}; {'restricted' if p.restricted else 'tradable'}")
            for i, p in enumerate(_bag_piles(state), 1)]


def _take(ctx, name: str, value: str) -> None:
    a, s = area(ctx.state), shops.area(ctx.state)
    a.takes.append((name, value))
    qty = int(value) if value.isdigit() else 0
    if qty <= 0:
        ctx.speak("Please enter the quantity correctly")
        return
    n = min(qty, a.stored.get(name, 0))
    if n > s.room:
        a._late.append((clock.now() + min(a.overweight_delay, MAX_OVERWEIGHT_DELAY), "overweight"))
        return
    a.stored[name] -= n
    s.room -= n
    bag.add(ctx.state, name, n)
    k = keys.area(ctx.state)
    while _lists.top(ctx.state, TAKE) is not None or npcs.open_menu(ctx.state) == NPC:
        k.panels.pop()
    if a.mute_radar_after_take:
        targets.area(ctx.state).mute = True
    ctx.speak("taken out")


def _deposit(ctx, pile: bag.Pile, value: str) -> None:
    a = area(ctx.state)
    a.deposits.append((pile.name, value))
    qty = int(value) if value.isdigit() else 0
    if qty <= 0:
        ctx.speak("Please enter the quantity correctly")
        return
    kinds = sum(1 for n in a.stored.values() if n > 0)
    if a.stored.get(pile.name, 0) <= 0 and kinds >= a.capacity:
        ctx.speak("storage is full")
        return
    n = min(qty, pile.count)
    pile.count -= n
    a.stored[pile.name] = a.stored.get(pile.name, 0) + n
    shops.area(ctx.state).room += n
    ctx.speak("deposited")


@hook("key", panels=(TAKE, DEPOSIT), keys={_lists.VK_ENTER})
def storehouse_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    s, a = ctx.state, area(ctx.state)
    which = _lists.top(s, TAKE) is not None and TAKE or _lists.top(s, DEPOSIT) is not None and DEPOSIT
    if not which:
        picked = _lists.fresh_pick(ctx, ev, a.cur)
        if picked and picked[0] == NPC and picked[1] in ("item storage", "deposit item"):
            take = picked[1] == "item storage"
            _lists.open_panel(ctx, (TAKE if take else DEPOSIT) + NPC, a.cur, "Stored items" if take else "Your bag")
        return
    rows = _stored_rows(a) if which == TAKE else _bag_rows(s)
    if _lists.is_step(ev):
        if which == TAKE and a.deaf:
            keys.area(s).held.discard(ev.vk)
            return
        _lists.step(ctx, ev, a.cur, [line for _, line in rows])
    elif ev.vk == _lists.VK_ENTER and 0 <= a.cur.at < len(rows):
        thing = rows[a.cur.at][0]
        act = _take if which == TAKE else _deposit
        _lists.ask_quantity(ctx, a.native, a.prompt, lambda c, value, thing=thing: act(c, thing, value))


@hook("tick", idle=lambda state: not area(state)._late)
def storehouse_late_lines(ctx, dt: float) -> None:
    _lists.speak_due_lines(ctx, area(ctx.state))
