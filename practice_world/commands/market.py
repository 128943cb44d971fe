"""The city's traders: the space-time marketplace's goods list, the fish and herb buyers, and the
shard market. Their lists are _lists.py panels (no row under the cursor at first, "s" wraps round,
except where said).

The marketplace, "Ansible Space-time marketplace" (npcs.py rows `MARKET_ROWS`): "buy goods" opens
the goods screen ("All goods;Press to select category"); Enter there opens the category chooser,
which says "please choose a category" with its cursor on its first row, "All goods", and the
categories of `wares` after it. Enter on a category opens its listing, which says "<category>;page 1"
and lists "<item>;price <p> arnebia" ("All goods" lists everything). The listing does not wrap:
"s" onto its last row speaks the row and then "last page", and "s" at the end says "last page" again.

A buyer (`buyers`: NPC name -> kind, such as "fish"; its npcs.py rows empty) greets with "Hello, what
would you like to sell?" and lists its kind's `piles` as "<count> <name>;Unit price <p> arnebia"; a
restricted pile reads "...;Unit price <p> arnebia;cannot be sold". With nothing left it says "You
have no <kind> to sell" at every step. Enter on a sellable row opens the quantity dialog ("Please
enter the quantity"); a number from 1 to the pile sells that many ("You sold <n> <name> for <a>
arnebia"), any other "Please enter a valid quantity".

The shard market (`shard_markets`: NPC name -> {shard: price}; its npcs.py rows empty) lists
"Welcome to Shard Market;View description" and then the bag's "Gem and enhance items" piles it buys,
"<shard>: <count>", the greeting row included in the round, with the cursor on the greeting. Enter on
a shard opens its rows "buy" and "sell" (the game says "buy"); Enter on "sell" opens the quantity
dialog ("Please enter quantity"); any number above 0 sells what the bag holds, at most that many
("successfully Sold <n> <shard>"), and the market goes back to its list.

Quantity dialogs are in-client boxes (`native` off): the agent's text types into them and its submit
sends them.

    market.configure(world, wares=[market.Ware("Hearthstone", "Fusion beasts", 500)])
    market.configure(world, buyers={"Aquaculture Buyer": "fish"}, piles={"fish": [market.Catch("Carp", 12, 30)]})
    npcs.configure(world, rows={"Aquaculture Buyer": []})
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..areas import area_state, configure_area, hook
from . import _lists, bag, keys, npcs

MARKETPLACE = "Ansible Space-time marketplace"
MARKET_ROWS = ["buy goods", "sell goods", "Leave"]
ALL_GOODS = "All goods"
GOODS, CHOOSER, LISTING = "market goods: ", "market categories: ", "market listing: "
BUYER, SHARD_LIST, SHARD_ROWS = "buyer: ", "shard market: ", "shard rows: "
SHARD_GREETING = "Welcome to Shard Market;View description"
SHARD_SUBCATEGORY = "Gem and enhance items"


@dataclass
class Ware:
    name: str
    category: str
    price: int

    def line(self) -> str:
        return f"{self.name};price {self.price} arnebia"


@dataclass
class Catch:
    name: str
    count: int
    price: int
    restricted: bool = False

    def line(self) -> str:
        tail = ";cannot be sold" if self.restricted else ""
        return f"{self.count} {self.name};Unit price {self.price} arnebia{tail}"


@dataclass
class MarketArea:
    wares: list[Ware] = field(default_factory=list)
    buyers: dict[str, str] = field(default_factory=dict)            # NPC -> kind
    piles: dict[str, list[Catch]] = field(default_factory=dict)     # kind -> piles
    shard_markets: dict[str, dict[str, int]] = field(default_factory=dict)  # NPC -> shard -> price
    native: bool = False                # an in-client box (True: a native field, as shops.py)
    balance: int = 0
    sold: list[tuple[str, str]] = field(default_factory=list)       # (item, value typed)
    cur: _lists.Cursor = field(default_factory=_lists.Cursor)
    category: str = ALL_GOODS
    rows_at: int = 0                    # the cursor on a shard's rows
    _opened_seen: int = 0


def area(state) -> MarketArea:
    return area_state(state, "market", MarketArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "market", fields)


def _categories(a: MarketArea) -> list[str]:
    out = [ALL_GOODS]
    for w in a.wares:
        if w.category not in out:
            out.append(w.category)
    return out


def _listing(a: MarketArea) -> list[str]:
    return [w.line() for w in a.wares if a.category == ALL_GOODS or w.category == a.category]


def _shard_piles(state, npc: str) -> list[bag.Pile]:
    buys = area(state).shard_markets.get(npc, {})
    return [p for p in bag.area(state).subcategory_rows.get(SHARD_SUBCATEGORY, []) if p.name in buys and p.count > 0]


def _shard_rows(state, npc: str) -> list[str]:
    return [SHARD_GREETING] + [f"{p.name}: {p.count}" for p in _shard_piles(state, npc)]


def _buyer_rows(a: MarketArea, npc: str) -> list[str]:
    kind = a.buyers[npc]
    rows = [c.line() for c in a.piles.get(kind, []) if c.count > 0]
    return rows or [f"You have no {kind} to sell"]


def _sell_catch(ctx, npc: str, catch: Catch, value: str) -> None:
    a = area(ctx.state)
    a.sold.append((catch.name, value))
    n = int(value) if value.isdigit() else 0
    if n <= 0 or n > catch.count:
        ctx.speak("Please enter a valid quantity")
        return
    catch.count -= n
    a.balance += n * catch.price
    ctx.speak(f"You sold {n} {catch.name} for {n * catch.price} arnebia")


def _sell_shard(ctx, npc: str, shard: str, value: str) -> None:
    a, k = area(ctx.state), keys.area(ctx.state)
    a.sold.append((shard, value))
    n = int(value) if value.isdigit() else 0
    piles = [p for p in _shard_piles(ctx.state, npc) if p.name == shard]
    n = min(n, sum(p.count for p in piles))
    if n <= 0:
        ctx.speak("Please enter a valid quantity")
        return
    left = n
    for p in piles:
        take = min(p.count, left)
        p.count -= take
        left -= take
    a.balance += n * a.shard_markets[npc][shard]
    if _lists.top(ctx.state, SHARD_ROWS) is not None:
        k.panels.pop()                  # back to the market's list
    ctx.speak(f"successfully Sold {n} {shard}")


def _opened(ctx, a: MarketArea) -> str | None:
    """The NPC whose menu this Enter has just opened, if it is one of ours."""
    n = npcs.area(ctx.state)
    fresh = len(n.opened) > a._opened_seen
    a._opened_seen = len(n.opened)
    name = npcs.open_menu(ctx.state)
    return name if fresh and name == n.opened[-1] else None


@hook("key", panels=(BUYER, SHARD_LIST, SHARD_ROWS, LISTING, CHOOSER, GOODS), keys={_lists.VK_ENTER})
def market_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    s, a, cur = ctx.state, area(ctx.state), area(ctx.state).cur
    k = keys.area(s)
    opened = _opened(ctx, a)
    if opened in a.buyers:
        k.panels.pop()
        _lists.open_panel(ctx, BUYER + opened, cur, "Hello, what would you like to sell?")
        return
    if opened in a.shard_markets:
        k.panels.pop()
        _lists.open_panel(ctx, SHARD_LIST + opened, cur, SHARD_GREETING)
        cur.at = 0                      # on the greeting row
        return
    if (npc := _lists.top(s, BUYER)) is not None:
        rows = _buyer_rows(a, npc)
        if _lists.is_step(ev):
            _lists.step(ctx, ev, cur, rows)
        elif ev.vk == _lists.VK_ENTER and 0 <= cur.at < len(rows):
            sellable = [c for c in a.piles.get(a.buyers[npc], []) if c.count > 0]
            if cur.at < len(sellable) and not sellable[cur.at].restricted:
                catch = sellable[cur.at]
                _lists.ask_quantity(ctx, a.native, "Please enter the quantity",
                                    lambda c, v, npc=npc, catch=catch: _sell_catch(c, npc, catch, v))
        return
    if (npc := _lists.top(s, SHARD_LIST)) is not None:
        rows = _shard_rows(s, npc)
        if _lists.is_step(ev):
            _lists.step(ctx, ev, cur, rows)
        elif ev.vk == _lists.VK_ENTER and 1 <= cur.at < len(rows):
            shard = _shard_piles(s, npc)[cur.at - 1].name
            k.panels.append(f"{SHARD_ROWS}{npc};{shard}")
            a.rows_at = 0
            ctx.speak("buy")
        return
    if (here := _lists.top(s, SHARD_ROWS)) is not None:
        npc, shard = here.split(";", 1)
        rows = ["buy", "sell"]
        if _lists.is_step(ev):
            k.held.discard(ev.vk)
            a.rows_at = (a.rows_at + (1 if ev.vk == _lists.VK_S else -1)) % len(rows)
            ctx.speak(rows[a.rows_at])
        elif ev.vk == _lists.VK_ENTER and rows[a.rows_at] == "sell":
            _lists.ask_quantity(ctx, a.native, "Please enter quantity",
                                lambda c, v, npc=npc, shard=shard: _sell_shard(c, npc, shard, v))
        return
    if _lists.top(s, LISTING) is not None:
        rows = _listing(a)
        if _lists.is_step(ev):
            k.held.discard(ev.vk)
            if not rows:
                ctx.speak("last page")
                return
            if ev.vk == _lists.VK_S and cur.at >= len(rows) - 1:
                ctx.speak("last page")
                return
            cur.at = max(0, cur.at + (1 if ev.vk == _lists.VK_S else -1))
            ctx.speak(rows[cur.at])
            if cur.at == len(rows) - 1:
                ctx.speak("last page")
        return
    if _lists.top(s, CHOOSER) is not None:
        cats = _categories(a)
        if _lists.is_step(ev):
            _lists.step(ctx, ev, cur, cats)
        elif ev.vk == _lists.VK_ENTER:
            a.category = cats[max(cur.at, 0)]
            _lists.open_panel(ctx, LISTING + MARKETPLACE, cur, f"{a.category};page 1")
        return
    if _lists.top(s, GOODS) is not None:
        if ev.vk == _lists.VK_ENTER:
            _lists.open_panel(ctx, CHOOSER + MARKETPLACE, cur, "please choose a category")
            cur.at = 0                  # on "All goods"
        return
    picked = _lists.fresh_pick(ctx, ev, cur)
    if picked == (MARKETPLACE, "buy goods"):
        _lists.open_panel(ctx, GOODS + MARKETPLACE, cur, f"{ALL_GOODS};Press to select category")
