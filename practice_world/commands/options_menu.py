"""The game's options menu (F1).

F1 opens the menu with the cursor on its first option, and the game speaks the option's line
with its state word ("Read quantity and name when using items, checked" / "..., not checked").
"s" and "w" move the cursor down and up (stopping at the ends, where the end line is spoken
again), Enter switches the option under the cursor (and speaks its new line), Escape closes the
menu silently (keys.py closes the top panel). While the menu is open "s" and "w" do not walk.
Every line the menu says is a row, at the lists' pace (_row_pace.py).

    from practice_world.commands import options_menu
    options_menu.configure(world, options=[["Read damage taken", True], ...])
    options_menu.state_of(world, "Read damage taken")    # True / False
    options_menu.area(world.state).toggled               # labels switched, in order
"""

from __future__ import annotations

from dataclasses import dataclass, field

# keys must register its key hook first: it closes panels on Escape and marks walking keys held.
from ..areas import area_state, configure_area, hook
from . import _row_pace, keys

VK_F1, VK_S, VK_W, VK_ENTER = 112, 83, 87, 13
MENU = "options menu"

# The game's options in its order, each [label, on].
DEFAULT_OPTIONS = [
    ["Show player names", True],
    ["Read quantity and name when using items", False],
    ["Swap hot keys for follow enemy attack and stationary attack", True],
    ["Play background music", True],
    ["Automatically lock a new target when pressing an attack skill", True],
    ["Enable NVDA as main voice library", True],
    ["Enable NVDA as secondary voice library", False],
    ["Read damage dealt", False],
    ["Read damage taken", True],
    ["Confirm before leaving a team", True],
]


@dataclass
class OptionsMenuArea:
    options: list[list] = field(default_factory=lambda: [list(o) for o in DEFAULT_OPTIONS])
    words: tuple[str, str] = ("checked", "not checked")   # (on, off)
    separator: str = ", "
    cursor: int = 0
    opened: int = 0
    toggled: list[str] = field(default_factory=list)


def area(state) -> OptionsMenuArea:
    return area_state(state, "options_menu", OptionsMenuArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "options menu", fields,
                   lambda k, v: [list(o) for o in v] if k == "options" else v)


def state_of(world, label: str) -> bool:
    with world.lock:
        for name, on in area(world.state).options:
            if name == label:
                return on
    raise KeyError(label)


def is_open(state) -> bool:
    return keys.top_panel(state) == MENU


def _line(a: OptionsMenuArea) -> str:
    label, on = a.options[a.cursor]
    word = a.words[0] if on else a.words[1]
    return f"{label}{a.separator}{word}" if word else label


@hook("key", panels=(MENU,), keys={VK_F1})
def options_menu_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    a, k = area(ctx.state), keys.area(ctx.state)
    if ev.vk == VK_F1 and not is_open(ctx.state):
        k.panels.append(MENU)
        a.cursor, a.opened = 0, a.opened + 1
        if a.options:
            _row_pace.say_row(ctx, _line(a))
    elif not is_open(ctx.state) or not a.options:
        return
    elif ev.vk in (VK_S, VK_W):
        k.held.discard(ev.vk)     # the cursor moves, the character stays
        step = 1 if ev.vk == VK_S else -1
        a.cursor = max(0, min(len(a.options) - 1, a.cursor + step))
        _row_pace.say_row(ctx, _line(a))
    elif ev.vk == VK_ENTER:
        option = a.options[a.cursor]
        option[1] = not option[1]
        a.toggled.append(option[0])
        _row_pace.say_row(ctx, _line(a))
