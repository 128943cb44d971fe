"""The city's counters that sell by the piece: the pharmacy ("Potion Merchant Magnus", menu row
"Purchase Medicine") and the grocer ("Grocer Sam", menu row "Purchase"). The menu row (npcs.py)
opens the counter's list with no row under the cursor; "s" speaks the next row,
"<item>;unit price <price> arnebia", and at the last row either wraps round to the first (`ends`
"wrap") or speaks the last row again (`ends` "stop"). The list stays open between orders; Escape
closes it (keys.py).

Enter on a row opens the quantity dialog (desktop.py) and the game says "Please enter quantity".
The accepted number, n, of an item at `price` each, against the balance and room of shops.py:
- nothing or 0: "Please enter the quantity correctly";
- more than the balance pays: "Not enough Arnebia";
- more than the bag's room: nothing moves; the game echoes the order ("<n> <item>") only when
  `echo_before_refusal` is on, and says "overweight" `overweight_delay` seconds later (at most 10);
- otherwise the sale: the balance and the room drop, the bag gains the items (bag.add: a potion joins its pile), and the game echoes
  the order back, "2 Large Red Potion"; with `confirm` "name" it then names the item alone
  `confirm_delay` seconds later, with `confirm` "echo" it says nothing more.

    from practice_world.commands import counters, npcs
    counters.configure(game, counters={counters.PHARMACY: counters.Counter(
        counters.PHARMACY_ROW, [counters.Ware("Pet Large Red Potion", 150), counters.Ware("Large Red Potion", 100)])})
    npcs.configure(game, rows={counters.PHARMACY: counters.menu_rows(counters.PHARMACY_ROW)})
    counters.area(game.state).orders     # (item, value typed) of every accepted dialog
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..areas import area_state, configure_area, hook
from . import _lists, _row_pace, bag, keys, shops

PHARMACY, PHARMACY_ROW = "Potion Merchant Magnus", "Purchase Medicine"
GROCER, GROCER_ROW = "Grocer Sam", "Purchase"
PANEL = "counter: "
MAX_OVERWEIGHT_DELAY = 10.0


@dataclass
class Ware:
    name: str
    price: int

    def line(self) -> str:
        return f"{self.name};unit price {self.price} arnebia"


@dataclass
class Counter:
    option: str                         # the NPC menu row that opens the list
    wares: list[Ware]
    ends: str = "wrap"                  # "wrap" or "stop"
    confirm: str = "name"               # "name": the echo, then the name alone; "echo": the echo only
    confirm_delay: float = 2.0
    echo_before_refusal: bool = False
    overweight_delay: float = 0.3
    deaf: bool = False                  # "s" draws no line


@dataclass
class CountersArea:
    counters: dict[str, Counter] = field(default_factory=dict)   # by NPC name
    native: bool = True
    prompt: str = "Please enter quantity"
    orders: list[tuple[str, str]] = field(default_factory=list)
    cur: _lists.Cursor = field(default_factory=_lists.Cursor)
    _late: list[tuple[float, str]] = field(default_factory=list)  # (due on the world's clock, line)


def area(state) -> CountersArea:
    return area_state(state, "counters", CountersArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "counters", fields, lambda k, v: dict(v) if k == "counters" else v)


def menu_rows(option: str) -> list[str]:
    return [option, "Sell", "Leave"]


def _later(a: CountersArea, delay: float, line: str) -> None:
    a._late.append((clock.now() + min(max(0.0, delay), MAX_OVERWEIGHT_DELAY), line))


def _answer(ctx, c: Counter, ware: Ware, value: str) -> None:
    a, s = area(ctx.state), shops.area(ctx.state)
    a.orders.append((ware.name, value))
    qty = int(value) if value.isdigit() else 0
    echo = f"{qty} {ware.name}"
    if qty <= 0:
        ctx.speak("Please enter the quantity correctly")
    elif qty * ware.price > s.balance:
        ctx.speak("Not enough Arnebia")
    elif qty > s.room:
        if c.echo_before_refusal:
            ctx.speak(echo)
        _later(a, c.overweight_delay, "overweight")
    else:
        s.balance -= qty * ware.price
        s.room -= qty
        bag.add(ctx.state, ware.name, qty)
        ctx.speak(echo)
        if c.confirm == "name":
            _later(a, c.confirm_delay, ware.name)


def _step(ctx, ev, c: Counter, cur: _lists.Cursor) -> None:
    keys.area(ctx.state).held.discard(ev.vk)   # the cursor moves, the character stays
    if c.deaf or not c.wares:
        return
    n = len(c.wares)
    down = ev.vk == _lists.VK_S
    if cur.at < 0:
        cur.at = 0 if down else n - 1
    elif c.ends == "wrap":
        cur.at = (cur.at + (1 if down else -1)) % n
    else:
        cur.at = max(0, min(n - 1, cur.at + (1 if down else -1)))
    _row_pace.say_row(ctx, c.wares[cur.at].line())


@hook("key", panels=(PANEL,), keys={_lists.VK_ENTER})
def counters_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    s, a = ctx.state, area(ctx.state)
    npc = _lists.top(s, PANEL)
    if npc is None:
        picked = _lists.fresh_pick(ctx, ev, a.cur)
        if picked and picked[0] in a.counters and picked[1] == a.counters[picked[0]].option:
            _lists.open_panel(ctx, PANEL + picked[0], a.cur, None)
        return
    c = a.counters.get(npc)
    if c is None:
        return
    if _lists.is_step(ev):
        _step(ctx, ev, c, a.cur)
    elif ev.vk == _lists.VK_ENTER and 0 <= a.cur.at < len(c.wares):
        ware = c.wares[a.cur.at]
        _lists.ask_quantity(ctx, a.native, a.prompt, lambda cx, value, c=c, ware=ware: _answer(cx, c, ware, value))


@hook("tick", idle=lambda state: not area(state)._late)
def counters_late_lines(ctx, dt: float) -> None:
    _lists.speak_due_lines(ctx, area(ctx.state))
