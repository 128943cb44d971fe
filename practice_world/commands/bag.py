"""The bag: opened from the game menu's "items;..." or "pets" row (Enter), it has main tabs (Right and
Left: "items;<subcategory>", "pets", "fusion beasts") and, on the items tab, a ring of subcategories
(Ctrl+Alt+Down and Ctrl+Alt+Up speak the bare name, or "items;<name>" with `subcategory_prefix`); the
"equipment" tab lists the gear carried in the bag (repair.py). Down and Up move the row cursor and the game
speaks the row: a pile as "31 Large Red Potion (restricted)" (count first) or "Large Red Potion: 31"
(name first), the suffix on a bound pile. Past the last row the cursor wraps to the first; with
`wrap` off it stays put and says nothing. A main tab's rows other than the items' come from the
area that owns it (`TAB_ROWS`: pets.py lists the pets tab). Escape closes the
bag (keys.py: the top panel goes). The bag bar: whenever no panel is open the bag takes its keys
in the world too, as the game's does (a bag scan and the binding pass walk it without opening
anything); `always_open=False` makes a bag that answers only once the game menu opened it.

    from practice_world.commands import bag
    bag.configure(world, potion_rows=[bag.Pile("Large Red Potion", 31, restricted=True),
                                      bag.Pile("Large Red Potion", 20, form="name_first")])
    bag.area(world.state).spoken              # every row the bag spoke, in order

"All items" lists the potion piles and then the other piles; `subcategory_rows` gives any
subcategory piles of its own ("Gem and enhance items": [bag.Pile("Level 1 Ruby Shard", 1250,
form="name_first")] reads "Level 1 Ruby Shard: 1,250": the name-first form writes a thousands
comma).

The bag is the character's one stock: the potion keys drink from its piles (health.py, hotbar.py), and
what a shop sells or the storehouse hands out goes into them (`add`). An item of `bag_data.json`'s
"potion_and_food" joins the "Potion and Food" piles (the list a bag scan walks), anything else the
other piles; it joins an unrestricted pile of its name where there is one. A pile used up leaves the
bag (`use_one`), as its row does in the game.

    bag.add(world.state, "Large Red Potion", 200)   # under the world's lock
    bag.total(world.state, "Large Red Potion")      # every pile of that name
"""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

from .. import clock
from ..areas import area_state, configure_area, hook
from . import _row_pace, keys

VK_DOWN, VK_UP, VK_LEFT, VK_RIGHT, VK_LCTRL, VK_LALT = 40, 38, 37, 39, 162, 164
MAIN_TABS = ("equipment", "items", "pets", "fusion beasts")
# Rows of the main tabs that other areas own, by tab name: area modules above the bag add theirs.
TAB_ROWS: dict[str, Callable[[object], list[str]]] = {}
SUBCATEGORIES = ("Collections", "Materials", "Gem and enhance items", "All items", "Commonly used",
                 "Potion and Food")


@dataclass
class Pile:
    name: str
    count: int
    restricted: bool = False
    form: str = "count_first"           # or "name_first"

    def line(self) -> str:
        tail = " (restricted)" if self.restricted else ""
        if self.form == "name_first":
            return f"{self.name}: {self.count:,}{tail}"
        return f"{self.count} {self.name}{tail}"


_DATA = json.loads((Path(__file__).resolve().parents[1] / "bag_data.json").read_text(encoding="utf-8"))
POTION_AND_FOOD = frozenset(_DATA["potion_and_food"])


def _default_potions() -> list[Pile]:
    return [Pile(p["name"], p["count"]) for p in _DATA["start_piles"]]


@dataclass
class BagArea:
    potion_rows: list[Pile] = field(default_factory=_default_potions)
    other_rows: list[Pile] = field(default_factory=list)   # what the other subcategories list
    # A subcategory's own piles, in place of the above ("Gem and enhance items": [Pile(...)]).
    subcategory_rows: dict[str, list[Pile]] = field(default_factory=dict)
    wrap: bool = True
    subcategory_prefix: bool = False    # the ring speaks "items;<name>" instead of the bare name
    always_open: bool = True            # the bag bar answers whenever no panel is open
    main: str = "items"
    subcategory: str = "Potion and Food"
    cursor: int = -1                    # no row under the cursor yet
    panel: str | None = None            # the top panel at the last key
    spoken: list[str] = field(default_factory=list)
    row_times: list[float] = field(default_factory=list)   # when each row was spoken (the world's clock)


def area(state) -> BagArea:
    return area_state(state, "bag", BagArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "bag", fields)


def is_open(state) -> bool:
    top = keys.top_panel(state) or ""
    if not top and area(state).always_open:
        return True
    return top.startswith("game menu: ") and top[len("game menu: "):].split(";")[0] in MAIN_TABS


def piles(state) -> list[Pile]:
    """The piles the items tab lists in its current subcategory ("All items" lists the potions and
    the rest); [] on the other tabs."""
    a = area(state)
    if a.main != "items":
        return []
    if a.subcategory in a.subcategory_rows:
        return a.subcategory_rows[a.subcategory]
    if a.subcategory == "Potion and Food":
        return a.potion_rows
    if a.subcategory == "All items":
        return a.potion_rows + a.other_rows
    return a.other_rows


def _every_pile_list(a: BagArea) -> list[list[Pile]]:
    return [a.potion_rows, a.other_rows, *a.subcategory_rows.values()]


def piles_named(state, name: str) -> list[Pile]:
    """Every pile of that item in the bag, in the bag's order."""
    return [p for rows in _every_pile_list(area(state)) for p in rows if p.name == name]


def total(state, name: str) -> int:
    return sum(p.count for p in piles_named(state, name))


def add(state, name: str, n: int) -> Pile:
    """n more of the item: onto its unrestricted pile, else a new pile where the item belongs."""
    a = area(state)
    pile = next((p for p in piles_named(state, name) if not p.restricted), None)
    if pile is None:
        pile = Pile(name, 0)
        (a.potion_rows if name in POTION_AND_FOOD else a.other_rows).append(pile)
    pile.count += n
    return pile


def set_total(state, name: str, n: int) -> None:
    """The bag holds exactly n of the item, in one pile (the first it had; none for 0)."""
    a = area(state)
    found = piles_named(state, name)
    for rows in _every_pile_list(a):
        rows[:] = [p for p in rows if p.name != name or (found and p is found[0])]
    if found:
        found[0].count = n
        if n <= 0:
            remove(state, found[0])
    elif n > 0:
        add(state, name, n)


def remove(state, pile: Pile) -> None:
    for rows in _every_pile_list(area(state)):
        rows[:] = [p for p in rows if p is not pile]


def use_one(state, pile: Pile) -> None:
    """One of the pile is used; the last one takes the pile (and its row) out of the bag."""
    pile.count -= 1
    if pile.count <= 0:
        remove(state, pile)


def pile_under_cursor(state) -> Pile | None:
    found = piles(state)
    a = area(state)
    return found[a.cursor] if is_open(state) and 0 <= a.cursor < len(found) else None


def rows(state) -> list[str]:
    a = area(state)
    if a.main in TAB_ROWS:
        return TAB_ROWS[a.main](state)
    return [p.line() for p in piles(state)]


def _sync(state, a: BagArea) -> None:
    """A panel the game menu opened since the last key: the bag starts on that row's tab."""
    top = keys.top_panel(state)
    if top == a.panel:
        return
    a.panel = top
    if top and is_open(state):
        label = top[len("game menu: "):]
        a.main = label.split(";")[0]
        if ";" in label:
            a.subcategory = label.split(";", 1)[1]
        a.cursor = -1


@hook("key")
def bag_key(ctx, ev) -> None:
    a = area(ctx.state)
    _sync(ctx.state, a)
    if not keys.reaches_panels(ctx, ev) or not is_open(ctx.state):
        return
    mods = ctx.state.held_modifiers
    if ev.vk in (VK_DOWN, VK_UP) and VK_LCTRL in mods and VK_LALT in mods:
        if a.main == "items":
            i = SUBCATEGORIES.index(a.subcategory) if a.subcategory in SUBCATEGORIES else 0
            a.subcategory = SUBCATEGORIES[(i + (1 if ev.vk == VK_DOWN else -1)) % len(SUBCATEGORIES)]
            a.cursor = -1
            _row_pace.say_row(ctx, f"items;{a.subcategory}" if a.subcategory_prefix else a.subcategory)
    elif ev.vk in (VK_RIGHT, VK_LEFT):
        i = MAIN_TABS.index(a.main)
        a.main = MAIN_TABS[(i + (1 if ev.vk == VK_RIGHT else -1)) % len(MAIN_TABS)]
        a.cursor = -1
        _row_pace.say_row(ctx, f"items;{a.subcategory}" if a.main == "items" else a.main)
    elif ev.vk in (VK_DOWN, VK_UP):
        lines = rows(ctx.state)
        if not lines:
            return
        step = 1 if ev.vk == VK_DOWN else -1
        nxt = a.cursor + step
        if nxt >= len(lines) or nxt < 0:
            if not a.wrap:
                return
            nxt %= len(lines)
        a.cursor = nxt
        a.spoken.append(lines[nxt])
        a.row_times.append(clock.now())
        _row_pace.say_row(ctx, lines[nxt])
