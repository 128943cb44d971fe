"""The game menu: Escape with nothing open opens it (keys.py) on its first row, "equipment".

While it is the top panel, "s" moves the cursor down and "w" up, wrapping round at the ends, and the
game speaks the row under the cursor; Enter opens the row's own panel silently (Escape closes it,
and the menu is under it again). While the menu is open "s" and "w" do not walk.

    from practice_world.commands import game_menu
    game_menu.configure(world, rows=["equipment", "items;Potion and Food"])
    game_menu.area(world.state).confirmed          # rows opened with Enter, in order
    game_menu.is_open(world.state)
"""

from __future__ import annotations

from dataclasses import dataclass, field

# keys must register its key hook first: it opens the menu on Escape and marks walking keys held.
from ..areas import area_state, configure_area, hook
from . import keys

VK_S, VK_W, VK_ENTER, VK_ESC = 83, 87, 13, 27
MENU = "game menu"

DEFAULT_ROWS = ["equipment", "fusion beasts", "pets", "combat skills", "talent skills", "profession skills",
                "items;Potion and Food"]


@dataclass
class GameMenuArea:
    rows: list[str] = field(default_factory=lambda: list(DEFAULT_ROWS))
    cursor: int = 0
    confirmed: list[str] = field(default_factory=list)


def area(state) -> GameMenuArea:
    return area_state(state, "game_menu", GameMenuArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "game menu", fields, lambda k, v: list(v) if k == "rows" else v)


def is_open(state) -> bool:
    return keys.top_panel(state) == MENU


@hook("key", panels=(MENU,))
def game_menu_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev) or not is_open(ctx.state):
        return
    a, k = area(ctx.state), keys.area(ctx.state)
    if ev.vk == VK_ESC:
        a.cursor = 0                # Escape left the menu on top: it has just opened on its first row
    elif ev.vk in (VK_S, VK_W) and a.rows:
        k.held.discard(ev.vk)       # the cursor moves, the character stays
        a.cursor = (a.cursor + (1 if ev.vk == VK_S else -1)) % len(a.rows)
        ctx.speak(a.rows[a.cursor])
    elif ev.vk == VK_ENTER and a.rows:
        row = a.rows[a.cursor]
        a.confirmed.append(row)
        k.panels.append(f"{MENU}: {row}")
