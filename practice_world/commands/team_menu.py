"""The action menu (Left Ctrl+Enter) and the character's team.

Left Ctrl+Enter opens the menu: the game says "Action menu" and the cursor stands on its first row.
"s" and "w" move the cursor down and up, wrapping round, and the game speaks the row. The rows:
"Enter the mall", "Gang", then the team's entry: "Create a team" without a team, "invite; disband"
with one, followed by "<n> players apply to join" while players have applied. "d" on the
applications row speaks "apply to join"; Enter there lists the applicants ("<name>;level 40;<class>",
"w"/"s" walk them), Enter on one opens its options ("view info", "agree", "refuse"), and Enter on
"agree" takes the player into the team ("<name> joined the team") and closes the menu. Enter on
"Create a team" closes the menu and asks "Please enter a team name" in a text field; a name of at
least four letters and digits, without spaces, sets the team up ("<char> has set up a team named
<name>"), anything else is refused without a word. Escape closes the top panel.

    from practice_world.commands import team_menu
    team_menu.configure(world, has_team=True, applicants=["Ann"])
    team_menu.area(world.state).members
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..areas import area_state, configure_area, hook
from . import chat, keys

MENU, APPLICANTS, OPTIONS_PREFIX = "action menu", "action menu: applicants", "action menu: applicant "
OPTIONS = ("view info", "agree", "refuse")
VK_ENTER, VK_W, VK_S, VK_D, VK_LCTRL = 13, 87, 83, 68, 162


@dataclass
class TeamMenuArea:
    has_team: bool = False
    team_name: str = ""
    applicants: list[str] = field(default_factory=list)
    members: list[str] = field(default_factory=list)
    level: str = "warrior"
    cursor: int = 0
    opened: int = 0
    name_field: object = None


def area(state) -> TeamMenuArea:
    return area_state(state, "team_menu", TeamMenuArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "team menu", fields, lambda k, v: list(v) if k in ("applicants", "members") else v)


def rows(a: TeamMenuArea) -> list[str]:
    out = ["Enter the mall", "Gang"]
    if not a.has_team:
        return out + ["Create a team"]
    out.append("invite; disband")
    if a.applicants:
        out.append(f"{len(a.applicants)} players apply to join")
    return out


def _list(state) -> list[str]:
    a, top = area(state), keys.top_panel(state)
    if top == MENU:
        return rows(a)
    if top == APPLICANTS:
        return [f"{n};level 40;{a.level}" for n in a.applicants]
    if top is not None and top.startswith(OPTIONS_PREFIX):
        return list(OPTIONS)
    return []


def _close_menu(state) -> None:
    panels = keys.area(state).panels
    while panels and panels[-1].startswith(MENU):
        panels.pop()


@hook("key", panels=(MENU,), keys={VK_ENTER})
def team_menu_key(ctx, ev) -> None:
    s, a, k = ctx.state, area(ctx.state), keys.area(ctx.state)
    if not keys.reaches_panels(ctx, ev):
        return
    top = keys.top_panel(s)
    if ev.vk == VK_ENTER and VK_LCTRL in s.held_modifiers:
        if top is None or not top.startswith(MENU):
            k.panels.append(MENU)
            a.cursor, a.opened = 0, a.opened + 1
            ctx.speak("Action menu")
        return
    if top is None or not top.startswith(MENU):
        return
    listed = _list(s)
    if ev.vk in (VK_W, VK_S) and listed:
        k.held.discard(ev.vk)              # the cursor moves, the character stays
        a.cursor = (a.cursor + (1 if ev.vk == VK_S else -1)) % len(listed)
        ctx.speak(listed[a.cursor])
    elif ev.vk == VK_D:
        k.held.discard(ev.vk)
        if top == MENU and listed and listed[a.cursor % len(listed)].endswith("apply to join"):
            ctx.speak("apply to join")
    elif ev.vk == VK_ENTER and listed:
        row = listed[a.cursor % len(listed)]
        if top == MENU and row == "Create a team":
            _close_menu(s)
            a.name_field = chat.open_field(s, "TeamNameField")
            ctx.speak("Please enter a team name")
        elif top == MENU and row.endswith("apply to join"):
            k.panels.append(APPLICANTS)
            a.cursor = 0
        elif top == APPLICANTS:
            k.panels.append(OPTIONS_PREFIX + a.applicants[a.cursor % len(a.applicants)])
            a.cursor = 0
        elif top.startswith(OPTIONS_PREFIX) and row == "agree":
            name = top[len(OPTIONS_PREFIX):]
            a.applicants.remove(name)
            a.members.append(name)
            _close_menu(s)
            ctx.speak(f"{name} joined the team")


@hook("submit")
def team_name_line(ctx, line: str) -> None:
    s, a = ctx.state, area(ctx.state)
    if a.name_field is None or s.focus is a.name_field:
        return
    a.name_field = None
    if len(line) >= 4 and line.isalnum():
        a.has_team, a.team_name = True, line
        ctx.speak(f"{s.player.name} has set up a team named {line}")
