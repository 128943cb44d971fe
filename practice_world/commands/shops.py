"""Shop counters: an NPC whose menu row "Buy" (npcs.py) opens its listing, the quantity dialog an
order opens, and the Arnebia the character pays with.

The listing opens with the balance line "arnebia: 10,667" and then its first row; "s" and "w" move
the cursor (stopping at the ends), and each row reads "<item>;unit price 1,000 arnebia;stock 99".
Enter on a row opens the game's quantity dialog in front (desktop.py) and the game says the prompt,
"Please enter quantity" (the storehouse's wording, "Please fill in the quantity", with
`prompt=...`). Which typing routes reach the box is the dialog's kind: a native field (`native`
True) takes only real keystrokes, an in-client one only the agent's text and submit. Escape closes
the dialog (desktop.py) or the listing (keys.py).

The accepted number is answered at once: "Please enter a valid quantity" for nothing or 0, "Not
enough arnebia" when the balance does not cover it, "You bought <n> <item>" otherwise (the balance
drops). An order that does not fit in the bag's `room` gets no answer at once and "overweight"
`overweight_delay` seconds later (at most 10), as the real counter refuses it.

The shard broker buys shards. Its NPC menu (npcs.py rows, "Welcome to Shard Market" first) lists
the shards it buys; Enter on one opens that shard's rows "Buy" and "Sell" (the game says "Buy"), and
Enter on "Sell" opens the quantity dialog with its prompt. A number no larger than what the bag's
"Gem and enhance items" piles hold sells: the piles shrink, the balance grows by the broker's price
and the game says "Sold <n> <shard> for <amount> arnebia"; the broker's menu then closes. More than
the bag holds gets "You do not have that many", 0 or nothing "Please enter a valid quantity".

    from practice_world.commands import shops
    shops.configure(world, listings={"Potion Merchant Magnus": [shops.Ware("Pet Rice Roll", 1000)]},
                    balance=10667, native=True)
    shops.area(world.state).orders        # (item, value typed) of every accepted dialog
    shops.configure(world, brokers={"Shard Broker": {"Level 1 Ruby Shard": 40}})
    npcs.configure(world, rows={"Shard Broker": shops.broker_rows(world, "Shard Broker")})
    shops.area(world.state).sales         # (shard, value typed) of every sale dialog
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..areas import area_state, configure_area, hook
from . import _lists, _row_pace, bag, keys, npcs

VK_S, VK_W, VK_ENTER = 83, 87, 13
PANEL_PREFIX = "shop: "
BROKER_PREFIX = "broker: "
BROKER_GREETING = "Welcome to Shard Market"
SHARD_SUBCATEGORY = "Gem and enhance items"
MAX_OVERWEIGHT_DELAY = 10.0


@dataclass
class Ware:
    name: str
    price: int
    stock: int = 99

    def line(self) -> str:
        return f"{self.name};unit price {self.price:,} arnebia;stock {self.stock}"


@dataclass
class ShopsArea:
    listings: dict[str, list[Ware]] = field(default_factory=dict)   # by NPC name
    balance: int = 10667
    room: int = 1000                    # units the bag still takes
    native: bool = True                 # the dialog's field: real keystrokes only (False: in-client)
    prompt: str = "Please enter quantity"
    overweight_delay: float = 2.0
    cursor: int = 0
    orders: list[tuple[str, str]] = field(default_factory=list)
    brokers: dict[str, dict[str, int]] = field(default_factory=dict)   # NPC -> shard -> Arnebia each
    sales: list[tuple[str, str]] = field(default_factory=list)
    broker_cursor: int = 0
    _picked_seen: int = 0               # npcs.py's picked rows already looked at
    _late: list[tuple[float, str]] = field(default_factory=list)  # (due on the world's clock, line)


def area(state) -> ShopsArea:
    return area_state(state, "shops", ShopsArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "shops", fields,
                   lambda k, v: {n: list(w) for n, w in v.items()} if k == "listings" else v)


def broker_rows(world, npc: str) -> list[str]:
    with world.lock:
        return [BROKER_GREETING, *area(world.state).brokers.get(npc, {}), "Leave"]


def open_broker(state) -> tuple[str, str] | None:
    """(NPC, shard) of the broker's shard rows on top, or None."""
    top = keys.top_panel(state)
    if not top or not top.startswith(BROKER_PREFIX):
        return None
    npc, shard = top[len(BROKER_PREFIX):].split(";", 1)
    return npc, shard


def _shard_piles(state, shard: str) -> list[bag.Pile]:
    return [p for p in bag.area(state).subcategory_rows.get(SHARD_SUBCATEGORY, []) if p.name == shard]


def _sell(ctx, npc: str, shard: str, value: str) -> None:
    a, k = area(ctx.state), keys.area(ctx.state)
    a.sales.append((shard, value))
    qty = int(value) if value.isdigit() else 0
    piles = _shard_piles(ctx.state, shard)
    if qty <= 0:
        ctx.speak("Please enter a valid quantity")
        return
    if qty > sum(p.count for p in piles):
        ctx.speak("You do not have that many")
        return
    left = qty
    for p in piles:
        take = min(p.count, left)
        p.count -= take
        left -= take
    amount = qty * a.brokers[npc][shard]
    a.balance += amount
    # The broker's menu closes after every sale: its shard rows and the NPC menu under them.
    while keys.top_panel(ctx.state) and (open_broker(ctx.state) or npcs.open_menu(ctx.state) == npc):
        k.panels.pop()
    ctx.speak(f"Sold {qty} {shard} for {amount:,} arnebia")


def _broker_key(ctx, ev) -> bool:
    """The broker's part of a key; True when it was the broker's."""
    s, a, k = ctx.state, area(ctx.state), keys.area(ctx.state)
    here = open_broker(s)
    if here is None:
        n = npcs.area(s)
        if ev.vk != VK_ENTER or not n.picked or npcs.open_menu(s) is None:
            return False
        npc, row = n.picked[-1]
        if npc not in a.brokers or row not in a.brokers[npc] or npc != npcs.open_menu(s):
            return False
        if a._picked_seen >= len(n.picked):
            return False
        a._picked_seen = len(n.picked)
        k.panels.append(f"{BROKER_PREFIX}{npc};{row}")
        a.broker_cursor = 0
        ctx.speak("Buy")
        return True
    npc, shard = here
    rows = ["Buy", "Sell"]
    if ev.vk in (VK_S, VK_W):
        k.held.discard(ev.vk)
        a.broker_cursor = max(0, min(len(rows) - 1, a.broker_cursor + (1 if ev.vk == VK_S else -1)))
        _row_pace.say_row(ctx, rows[a.broker_cursor])
    elif ev.vk == VK_ENTER and rows[a.broker_cursor] == "Sell" and ctx.world.desktop.quantity_dialog() is None:
        q = ctx.world.desktop.open_quantity(native=a.native)
        q.on_accept = lambda c, value, npc=npc, shard=shard: _sell(c, npc, shard, value)
        ctx.speak(a.prompt)
    return True


def balance_line(amount: int) -> str:
    return f"arnebia: {amount:,}"


def open_shop(state) -> str | None:
    top = keys.top_panel(state)
    return top[len(PANEL_PREFIX):] if top and top.startswith(PANEL_PREFIX) else None


def _answer(ctx, ware: Ware, value: str) -> None:
    a = area(ctx.state)
    a.orders.append((ware.name, value))
    qty = int(value) if value.isdigit() else 0
    if qty <= 0:
        ctx.speak("Please enter a valid quantity")
    elif qty * ware.price > a.balance:
        ctx.speak("Not enough arnebia")
    elif qty > a.room:
        a._late.append((clock.now() + min(a.overweight_delay, MAX_OVERWEIGHT_DELAY), "overweight"))
    else:
        a.balance -= qty * ware.price
        a.room -= qty
        ctx.speak(f"You bought {qty} {ware.name}")


@hook("key", panels=(PANEL_PREFIX, BROKER_PREFIX), keys={VK_ENTER})
def shops_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    if _broker_key(ctx, ev):
        return
    s, a, k = ctx.state, area(ctx.state), keys.area(ctx.state)
    name = open_shop(s)
    if name is None:
        # npcs.py has just recorded the row this Enter picked in an NPC's menu.
        n = npcs.area(s)
        fresh, a._picked_seen = len(n.picked) > a._picked_seen, len(n.picked)
        if ev.vk != VK_ENTER or not fresh or npcs.open_menu(s) is None:
            return
        npc, row = n.picked[-1]
        if row != "Buy" or npc not in a.listings or npc != npcs.open_menu(s):
            return
        k.panels.append(PANEL_PREFIX + npc)
        a.cursor = 0
        ctx.speak(balance_line(a.balance))
        if a.listings[npc]:
            ctx.speak(a.listings[npc][0].line())
        return
    wares = a.listings.get(name, [])
    if ev.vk in (VK_S, VK_W) and wares:
        k.held.discard(ev.vk)           # the cursor moves, the character stays
        a.cursor = max(0, min(len(wares) - 1, a.cursor + (1 if ev.vk == VK_S else -1)))
        _row_pace.say_row(ctx, wares[a.cursor].line())
    elif ev.vk == VK_ENTER and wares and ctx.world.desktop.quantity_dialog() is None:
        ware = wares[a.cursor]
        q = ctx.world.desktop.open_quantity(native=a.native)
        q.on_accept = lambda c, value, ware=ware: _answer(c, ware, value)
        ctx.speak(a.prompt)


@hook("tick", idle=lambda state: not area(state)._late)
def shops_late_lines(ctx, dt: float) -> None:
    _lists.speak_due_lines(ctx, area(ctx.state))
