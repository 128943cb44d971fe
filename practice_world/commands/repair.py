"""Equipment wear and the repair tool.

Worn gear loses durability; the game warns before an item is damaged ("Your Heavenly Honor Pendant is
about to damage", or the base name alone: "Honor Pendant about to damage") and says "Honor Pendant is
Damaged" when it breaks at 0.0, moving it off the character into the bag.

The repair key (`key`, "6") uses the repair tool, with nothing open or over the bag:
- `mode` 1 (a toolbox): a dialog whose rows are exactly "Confirm" and "Cancel" (`dialog_rows`, in
  their order), opened on its first row; "s" and "w" step (wrapping) and speak the row; Enter on "Confirm" repairs every worn item.
- `mode` 2 (pliers): the prompt "please select the equipment" and the row under the cursor; one row per
  worn, damaged item: "<full name>;<quality> ;durability 13.9 of 25.0" (a broken item still worn
  reads 0.0); "s"/"w" wrap at both ends; Enter repairs the row's item (one plier) and closes the menu;
  the key pressed again reopens it at its top. With no pliers left the key does nothing at all.
Escape closes either (keys.py). While one is open "s" and "w" do not walk.

The bag's "equipment" tab (bag.py) lists the gear in the bag, "<full name>;<quality>"; Enter on a row
wears that item.

Switches: `lag_rows` (a row is spoken one step late: each key speaks the row the cursor left),
`stalled` (the cursor stays put), `pings` (a status line between rows).

    from practice_world.commands import repair
    repair.configure(world, mode=2, worn=[repair.Gear("Heavenly Honor Pendant", "Honor Pendant", 13.9)])
    repair.warn(world, "Heavenly Honor Pendant")          # the damage warning
    repair.break_item(world, "Heavenly Honor Pendant")    # 0.0, into the bag, the broken line
    repair.area(world.state).repaired                     # names repaired, in order
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..areas import area_state, configure_area, hook
from . import _row_pace, bag, health, keys

VK_S, VK_W, VK_ENTER = 83, 87, 13
DIALOG = "repair dialog"
MENU = "repair menu"
PROMPT = "please select the equipment"
DIALOG_ROWS = ("Confirm", "Cancel")
PING = "71818; 71818"


@dataclass
class Gear:
    name: str                     # as the repair menu and the bag speak it
    base: str = ""                # as the warnings speak it ("" = the name)
    durability: float = 25.0
    max_durability: float = 25.0
    quality: str = "Legendary"

    def spoken_base(self) -> str:
        return self.base or self.name

    def menu_row(self) -> str:
        return f"{self.name};{self.quality} ;durability {self.durability:.1f} of {self.max_durability:.1f}"

    def bag_row(self) -> str:
        return f"{self.name};{self.quality}"


@dataclass
class RepairArea:
    key: str = "6"
    mode: int = 2
    pliers: int = 10
    worn: list[Gear] = field(default_factory=list)
    carried: list[Gear] = field(default_factory=list)     # gear in the bag
    dialog_rows: tuple[str, ...] = DIALOG_ROWS              # mode 1's rows, the first under the cursor
    lag_rows: bool = False
    stalled: bool = False
    pings: bool = False
    cursor: int = 0
    opened: int = 0                                        # menus and dialogs the key opened
    repaired: list[str] = field(default_factory=list)
    worn_back: list[str] = field(default_factory=list)


def area(state) -> RepairArea:
    return area_state(state, "repair", RepairArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "repair", fields,
                   lambda k, v: list(v) if k in ("worn", "carried") else v)


def _gear(a: RepairArea, name: str) -> Gear:
    for g in a.worn + a.carried:
        if g.name == name:
            return g
    raise KeyError(name)


def warn(world, name: str, with_your: bool = True) -> None:
    """The game's warning that a worn item is about to be damaged (its durability goes low)."""
    with world.lock:
        g = _gear(area(world.state), name)
        g.durability = min(g.durability, 1.0)
    if with_your:
        world.push_speech(f"Your {g.name} is about to damage")
    else:
        world.push_speech(f"{g.spoken_base()} about to damage")


def break_item(world, name: str) -> None:
    """The item breaks: durability 0.0, off the character into the bag, and the game says so."""
    with world.lock:
        a = area(world.state)
        g = _gear(a, name)
        g.durability = 0.0
        if g in a.worn:
            a.worn.remove(g)
            a.carried.append(g)
    world.push_speech(f"{g.spoken_base()} is Damaged")


def _menu_rows(a: RepairArea) -> list[str]:
    if a.mode == 1:
        return list(a.dialog_rows)
    return [g.menu_row() for g in a.worn if g.durability < g.max_durability]


def _owns(state, vk: int) -> bool:
    k = area(state).key
    return len(k) == 1 and vk == ord(k.upper())


health.KEYS_TAKEN_ELSEWHERE.append(_owns)


def _equipment_rows(state) -> list[str]:
    return [g.bag_row() for g in area(state).carried]


bag.TAB_ROWS["equipment"] = _equipment_rows


def _open(ctx, a: RepairArea) -> None:
    if a.mode == 2 and a.pliers <= 0:
        return                                  # no tool: nothing opens, nothing is said
    panels = keys.area(ctx.state).panels
    while panels and panels[-1] in (DIALOG, MENU):
        panels.pop()                            # the key opens the menu afresh
    panels.append(DIALOG if a.mode == 1 else MENU)
    a.cursor = 0
    a.opened += 1
    rows = _menu_rows(a)
    if a.mode == 2:
        ctx.speak(PROMPT)
    if rows:
        ctx.speak(rows[0])


def _step(ctx, a: RepairArea, down: bool) -> None:
    rows = _menu_rows(a)
    if not rows:
        return
    left = a.cursor % len(rows)
    if not a.stalled:
        a.cursor = (a.cursor + (1 if down else -1)) % len(rows)
    if a.pings:
        ctx.speak(PING)
    _row_pace.say_row(ctx, rows[left] if a.lag_rows else rows[a.cursor])


def _enter(ctx, a: RepairArea) -> None:
    rows = _menu_rows(a)
    if not rows:
        return
    keys.area(ctx.state).panels.pop()
    if a.mode == 1:
        if rows[a.cursor % len(rows)] == "Confirm":
            for g in a.worn:
                g.durability = g.max_durability
                a.repaired.append(g.name)
        return
    g = [g for g in a.worn if g.durability < g.max_durability][a.cursor % len(rows)]
    g.durability = g.max_durability
    a.pliers -= 1
    a.repaired.append(g.name)


def _wear(ctx, a: RepairArea) -> None:
    b = bag.area(ctx.state)
    if not (0 <= b.cursor < len(a.carried)):
        return
    g = a.carried.pop(b.cursor)
    a.worn.append(g)
    a.worn_back.append(g.name)
    b.cursor = -1


@hook("key")
def repair_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    a = area(ctx.state)
    top = keys.top_panel(ctx.state)
    if _owns(ctx.state, ev.vk) and not keys.bind_chord_held(ctx.state) and (top is None or bag.is_open(ctx.state)
                                                                           or top in (DIALOG, MENU)):
        _open(ctx, a)
    elif top in (DIALOG, MENU) and ev.vk in (VK_S, VK_W):
        keys.area(ctx.state).held.discard(ev.vk)   # the cursor moves, the character stays
        _step(ctx, a, ev.vk == VK_S)
    elif top in (DIALOG, MENU) and ev.vk == VK_ENTER:
        _enter(ctx, a)
    elif ev.vk == VK_ENTER and bag.is_open(ctx.state) and bag.area(ctx.state).main == "equipment":
        _wear(ctx, a)
