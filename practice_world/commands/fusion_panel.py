"""The character panel's own rows and the fusion beast.

Rows of the character panel (char_panel.py) that change while the game runs, written as tokens in
its `rows`:

- "{equipment}": "holding <weapon>; wearing <armor>", plus "; incarnated in the form of <beast>"
  while the character rides its fusion beast.
- "{public time}": "public area drop 1 hour 5 minutes 30 seconds remaining", counting down except
  while the character stands on `city_map`.
- "{xp card}": "50% EXP bonus; press to pause;7 hours 27 minutes 14 seconds remaining" while the
  card runs, "50% EXP bonus;Paused; press to resume;..." while paused (the time stands still).
  Enter on the running row warns "Pause EXP bonus will be deducted by one minute, and pause is
  invalid in dungeon.", asks "Are you sure you want to pause?" and opens a dialog whose rows
  ("Cancel", "Confirm") "s" steps through; Enter on "Confirm" pauses the card at the cost of one
  minute (not in a dungeon: `pause_refused`, the box closes and the card runs on). The box says its
  rows at the lists' pace (_row_pace.py), or `confirm_after` seconds after each key when set. Enter
  on the paused row resumes it at once.

The bag's "fusion beasts" tab (bag.py) lists `beasts`; Right Ctrl on a beast's row (or on the tab
itself, for the first beast) mounts it, or dismounts whatever is ridden. The game refuses a mount
at a fusion power of 10 or less (pets.py keeps the power the T line reads) and with a monster
within 10 tiles.

    from practice_world.commands import char_panel, fusion_panel
    char_panel.configure(world, rows=["load 120/200", "{public time}", "{equipment}"])
    fusion_panel.configure(world, beasts=["Bluish White Horse—Cloud"], riding="Red Hare")
    fusion_panel.area(world.state).toggles        # beast rows Right Ctrl was pressed on
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..areas import area_state, configure_area, hook
from ..world import TILE
from . import _row_pace, bag, char_panel, keys, pets

VK_RCTRL, VK_ENTER, VK_S = 163, 13, 83
CONFIRM = "xp card confirm"
CONFIRM_ROWS = ("Cancel", "Confirm")


def hms(seconds: float) -> str:
    s = max(0, int(seconds))
    h, rest = divmod(s, 3600)
    m, s = divmod(rest, 60)
    unit = lambda n, word: f"{n} {word}" + ("" if n == 1 else "s")  # noqa: E731
    return f"{unit(h, 'hour')} {unit(m, 'minute')} {unit(s, 'second')}"


@dataclass
class FusionPanelArea:
    weapon: str = "Iron Sword"
    armor: str = "Leather Armor"
    riding: str | None = None            # the beast the character is incarnated in
    beasts: list[str] = field(default_factory=lambda: ["Bluish White Horse\u2014Cloud"])
    public_left: float = 3930.0          # seconds of public-area drop time
    city_map: str = ""                   # the clock stands still on this map
    card: str | None = "running"         # "running", "paused" or None (no card row)
    card_left: float = 7 * 3600 + 27 * 60 + 14
    confirm_row: int = -1
    confirm_after: float | None = None   # the confirm box's own row pace; None: the lists' pace
    pause_refused: bool = False          # the character stands in a dungeon, where no pause takes
    toggles: list[str] = field(default_factory=list)
    refused: list[str] = field(default_factory=list)
    pauses: int = 0
    resumes: int = 0


def area(state) -> FusionPanelArea:
    return area_state(state, "fusion_panel", FusionPanelArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "fusion panel", fields)


def equipment_row(state) -> str:
    a = area(state)
    line = f"holding {a.weapon}; wearing {a.armor}"
    return f"{line}; incarnated in the form of {a.riding}" if a.riding else line


def public_row(state) -> str:
    return f"public area drop {hms(area(state).public_left)} remaining"


def card_row(state) -> str:
    a = area(state)
    if a.card == "paused":
        return f"50% EXP bonus;Paused; press to resume;{hms(a.card_left)} remaining"
    return f"50% EXP bonus; press to pause;{hms(a.card_left)} remaining"


char_panel.ROW_TOKENS["{equipment}"] = equipment_row
char_panel.ROW_TOKENS["{public time}"] = public_row
char_panel.ROW_TOKENS["{xp card}"] = card_row
bag.TAB_ROWS["fusion beasts"] = lambda state: list(area(state).beasts)


def _monster_near(state) -> bool:
    p = state.player
    return any(e.id < 0 and e.hp > 0 and (e.map_id is None or e.map_id == state.map_id)
               and max(abs(e.wx - p.wx), abs(e.wy - p.wy)) <= 10 * TILE for e in state.entities)


def _toggle(state, beast: str) -> None:
    a = area(state)
    a.toggles.append(beast)
    if a.riding:
        a.riding = None
    elif pets.area(state).fusion <= 10.0 or _monster_near(state):
        a.refused.append(beast)
    else:
        a.riding = beast


@hook("tick", idle=lambda state: area(state).public_left == 0 and area(state).card != "running")
def count_down(ctx, dt: float) -> None:
    a = area(ctx.state)
    if not (a.city_map and a.city_map.lower() in ctx.state.map_name.lower()):
        a.public_left = max(0.0, a.public_left - dt)
    if a.card == "running":
        a.card_left = max(0.0, a.card_left - dt)


@hook("key", panels=(CONFIRM,), keys={VK_ENTER, VK_RCTRL})
def panel_rows_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    a, k, s = area(ctx.state), keys.area(ctx.state), ctx.state
    top = keys.top_panel(s)
    if top == CONFIRM:
        if ev.vk == VK_S:
            k.held.discard(VK_S)
            a.confirm_row = (a.confirm_row + 1) % len(CONFIRM_ROWS)
            row = CONFIRM_ROWS[a.confirm_row]
            if a.confirm_after is None:
                _row_pace.say_row(ctx, row)
            else:
                _row_pace.say_later(ctx, row, a.confirm_after)
        elif ev.vk == VK_ENTER and a.confirm_row >= 0:
            k.panels.pop()
            if CONFIRM_ROWS[a.confirm_row] == "Confirm" and a.card == "running" and not a.pause_refused:
                a.card, a.pauses = "paused", a.pauses + 1
                a.card_left = max(0.0, a.card_left - 60.0)
        return
    if ev.vk == VK_ENTER and char_panel.current_row(s) == "{xp card}":
        if a.card == "running":
            k.panels.append(CONFIRM)
            a.confirm_row = -1
            ctx.speak("Pause EXP bonus will be deducted by one minute, and pause is invalid in dungeon.")
            ctx.speak("Are you sure you want to pause?")
        elif a.card == "paused":
            a.card, a.resumes = "running", a.resumes + 1
    elif ev.vk == VK_RCTRL and bag.is_open(s) and bag.area(s).main == "fusion beasts":
        b = bag.area(s)
        if a.beasts:
            _toggle(s, a.beasts[b.cursor] if 0 <= b.cursor < len(a.beasts) else a.beasts[0])
