"""Talking to NPCs: Enter opens the menu of an NPC (an entity of kind KIND_NPC) only when it stands
within 5 yards of the character (a yard is a tile; the distance is rounded to whole yards). The NPC
is the one the target keys selected when that module is there and its selection is an NPC, else
the nearest NPC. With nobody in range Enter does nothing.

The menu opens on its first row, which the game speaks; "s" and "w" move the cursor (stopping at
the ends, where the end row is spoken again), Enter picks the row under the cursor ("Leave" closes
the menu silently) and Escape closes it silently (keys.py closes the top panel).

    from practice_world.commands import npcs
    npcs.configure(world, rows={"Potion Merchant Magnus": ["Buy potions", "Sell", "Leave"]})
    npcs.area(world.state).opened       # names of the NPCs whose menu opened, in order
    npcs.area(world.state).picked       # (npc name, row) of every Enter on a row
    npcs.open_menu(world.state)         # the NPC whose menu is on top, or None
"""

from __future__ import annotations

import importlib
import math
from dataclasses import dataclass, field

from ..world import KIND_NPC, TILE
# keys must register its key hook first: it closes panels on Escape and marks walking keys held.
from ..areas import area_state, configure_area, hook
from . import _row_pace, keys

VK_S, VK_W, VK_ENTER = 83, 87, 13
TALK_YARDS = 5
PANEL_PREFIX = "npc menu: "
DEFAULT_ROWS = ["Buy", "Sell", "Leave"]


@dataclass
class NpcsArea:
    rows: dict[str, list[str]] = field(default_factory=dict)   # by NPC name; DEFAULT_ROWS otherwise
    cursor: int = 0
    opened: list[str] = field(default_factory=list)
    picked: list[tuple[str, str]] = field(default_factory=list)


def area(state) -> NpcsArea:
    return area_state(state, "npcs", NpcsArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "npcs", fields,
                   lambda k, v: {n: list(r) for n, r in v.items()} if k == "rows" else v)


def yards(state, e) -> int:
    p = state.player
    return round(math.hypot(e.wx - p.wx, e.wy - p.wy) / TILE)


def open_menu(state) -> str | None:
    top = keys.top_panel(state)
    return top[len(PANEL_PREFIX):] if top and top.startswith(PANEL_PREFIX) else None


def _selected_npc(state):
    try:
        targets = importlib.import_module(f"{__package__}.targets")
    except ImportError:
        targets = None
    chosen = getattr(targets, "selected", None)
    e = chosen(state) if chosen else None
    if e is not None and e.kind == KIND_NPC:
        return e
    npcs = [e for e in state.in_view() if e.kind == KIND_NPC and e.hp > 0]
    return min(npcs, key=lambda e: yards(state, e), default=None)


def _rows(a: NpcsArea, name: str) -> list[str]:
    return a.rows.get(name, DEFAULT_ROWS)


@hook("key", panels=(PANEL_PREFIX,), keys={VK_ENTER})
def npcs_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    s, a, k = ctx.state, area(ctx.state), keys.area(ctx.state)
    name = open_menu(s)
    if name is None:
        if ev.vk != VK_ENTER or k.panels:
            return
        e = _selected_npc(s)
        if e is None or yards(s, e) > TALK_YARDS:
            return                      # Enter into thin air
        k.panels.append(PANEL_PREFIX + e.name)
        a.cursor = 0
        a.opened.append(e.name)
        rows = _rows(a, e.name)
        if rows:
            ctx.speak(rows[0])
        return
    rows = _rows(a, name)
    if ev.vk in (VK_S, VK_W) and rows:
        k.held.discard(ev.vk)           # the cursor moves, the character stays
        a.cursor = max(0, min(len(rows) - 1, a.cursor + (1 if ev.vk == VK_S else -1)))
        _row_pace.say_row(ctx, rows[a.cursor])
    elif ev.vk == VK_ENTER and rows:
        a.picked.append((name, rows[a.cursor]))
        if rows[a.cursor] == "Leave":
            k.panels.pop()
