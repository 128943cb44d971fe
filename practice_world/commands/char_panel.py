"""The character information panel.

The backtick key (Windows code 192) opens the panel and the game speaks its first line, the
character's figures ("Ranger01,123;Elf;female ; level 45; upgrading requires 9000 experience;
battlefield merit points 12"). "s" steps down one row and speaks it (the last row repeats at the
bottom); "w" steps up, from the panel line or the first row round to the last. Escape closes the
panel silently (keys.py closes the top panel). While the panel is open "s" and "w" move its cursor
instead of walking. A row written as a token of `ROW_TOKENS` ("{equipment}") is spoken as the area
that owns the token says it now (fusion_panel.py: the equipment, the public-area time, the XP card).

    from practice_world.commands import char_panel
    char_panel.configure(world, line=char_panel.panel_line(cls="Warrior"), rows=["merit 12", "load 3/40"])
    char_panel.configure(world, line=None)          # the panel opens without a word
    char_panel.area(world.state).opened             # how many times it was opened
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Callable

# keys must register its key hook first: it closes panels on Escape and marks walking keys held.
from ..areas import area_state, configure_area, hook
from . import _row_pace, keys

VK_BACKTICK, VK_S, VK_W = 192, 83, 87
PANEL = "character panel"
# Rows that other areas speak, by token: area modules above the panel add theirs.
ROW_TOKENS: dict[str, Callable[[object], str]] = {}


def panel_line(name: str = "Ranger01", id: int = 123, cls: str = "Elf", gender: str = "female",
               level: int = 45, xp_needed: int = 9000, merit: int = 12) -> str:
    return (f"{name},{id};{cls};{gender} ; level {level}; upgrading requires {xp_needed} experience; "
            f"battlefield merit points {merit}")


@dataclass
class CharPanelArea:
    line: str | None = field(default_factory=panel_line)   # None: the panel says nothing
    rows: list[str] = field(default_factory=lambda: ["gang none", "title Wanderer", "load 12/40", "pk 0"])
    row: int = -1                 # -1: the panel line; 0.. the rows below it
    opened: int = 0


def area(state) -> CharPanelArea:
    return area_state(state, "char_panel", CharPanelArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "char panel", fields)


def is_open(state) -> bool:
    return keys.top_panel(state) == PANEL


def row_text(state, row: str) -> str:
    return ROW_TOKENS[row](state) if row in ROW_TOKENS else row


def current_row(state) -> str | None:
    """The configured row under the cursor (its token, not its text); None on the panel line."""
    a = area(state)
    return a.rows[a.row] if is_open(state) and 0 <= a.row < len(a.rows) else None


@hook("key", panels=(PANEL,), keys={VK_BACKTICK})
def char_panel_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    a, k = area(ctx.state), keys.area(ctx.state)
    if ev.vk == VK_BACKTICK and not is_open(ctx.state):
        k.panels.append(PANEL)
        a.row, a.opened = -1, a.opened + 1
        if a.line:
            ctx.speak(a.line)
    elif ev.vk == VK_S and is_open(ctx.state):
        k.held.discard(VK_S)      # the cursor moves, the character stays
        if a.rows:
            a.row = min(a.row + 1, len(a.rows) - 1)
            _row_pace.say_row(ctx, row_text(ctx.state, a.rows[a.row]))
    elif ev.vk == VK_W and is_open(ctx.state):
        k.held.discard(VK_W)
        if a.rows:
            a.row = a.row - 1 if a.row > 0 else len(a.rows) - 1
            _row_pace.say_row(ctx, row_text(ctx.state, a.rows[a.row]))
