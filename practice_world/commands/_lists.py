"""What the city NPCs' trade panels share (storehouse.py, market.py, crafts.py): a list panel on the
panel stack, opened by a row of an NPC's menu (npcs.py), whose cursor starts on no row. "s" speaks
the next row and "w" the one before, wrapping round from the last row to the first (the game's NPC
lists come round, unlike the NPC menus themselves); the character does not walk meanwhile. Escape
closes the top panel (keys.py).
"""

from __future__ import annotations

from dataclasses import dataclass

from .. import clock
from . import _row_pace, keys, npcs

VK_S, VK_W, VK_ENTER = 83, 87, 13


@dataclass
class Cursor:
    at: int = -1                        # no row under the cursor yet
    picked_seen: int = 0                # npcs.py's picked rows already looked at


def step(ctx, ev, cur: Cursor, rows: list[str]) -> None:
    """One "s" or "w" on a list: the cursor moves round and the row is spoken."""
    keys.area(ctx.state).held.discard(ev.vk)   # the cursor moves, the character stays
    if not rows:
        return
    down = ev.vk == VK_S
    if cur.at < 0 or cur.at >= len(rows):
        cur.at = 0 if down else len(rows) - 1
    else:
        cur.at = (cur.at + (1 if down else -1)) % len(rows)
    _row_pace.say_row(ctx, rows[cur.at])


def is_step(ev) -> bool:
    return ev.vk in (VK_S, VK_W)


def fresh_pick(ctx, ev, cur: Cursor) -> tuple[str, str] | None:
    """(NPC, row) when this Enter has just picked a row of the NPC menu on top, else None."""
    n = npcs.area(ctx.state)
    fresh = len(n.picked) > cur.picked_seen
    cur.picked_seen = len(n.picked)
    if ev.vk != VK_ENTER or not fresh or npcs.open_menu(ctx.state) is None:
        return None
    npc, row = n.picked[-1]
    return (npc, row) if npc == npcs.open_menu(ctx.state) else None


def top(state, prefix: str) -> str | None:
    """The rest of the top panel's name when it begins with prefix, else None."""
    t = keys.top_panel(state)
    return t[len(prefix):] if t and t.startswith(prefix) else None


def open_panel(ctx, name: str, cur: Cursor, title: str | None) -> None:
    keys.area(ctx.state).panels.append(name)
    cur.at = -1
    if title:
        ctx.speak(title)


def ask_quantity(ctx, native: bool, prompt: str, on_accept) -> None:
    """The game's quantity dialog in front, its prompt spoken; on_accept(ctx, value) on its Enter."""
    if ctx.world.desktop.quantity_dialog() is not None:
        return
    q = ctx.world.desktop.open_quantity(native=native)
    q.on_accept = on_accept
    ctx.speak(prompt)


def speak_due_lines(ctx, a) -> None:
    """Speaks the area's late lines (`a._late`: (game time, line) pairs) whose time has come."""
    now = clock.now()
    due = [line for at, line in a._late if at <= now]
    a._late = [(at, line) for at, line in a._late if at > now]
    for line in due:
        ctx.speak(line)
