"""The screens before the world: the "Connection error" dialog, the login screen, the character list,
and the attack modes once in the world. The screen is run_control's (`rc.screen(w)`).

- "connection_error": two buttons, "Return to login" and "Quit game", the focus on `dialog_focus`;
  down, up and tab move to the other button and speak it; a letter moves nothing, and the screen
  reader reads the dialog's text, "Connection error". Enter on "Return to
  login" opens the login screen on the "Log in" row and speaks it (with `return_focus="account"`
  the account box gets the focus and is announced); Enter on "Quit game" quits the
  game (its window goes).
- "login": the rows of LOGIN_ROWS; "s" and "w" step down and up, wrapping round, and speak the row.
  Enter on "Log in" opens the character list (its first row spoken); Enter on another row does what
  that row does, which a login never wants: it is recorded in `entered`. With `focus="account"` the
  account input box holds the focus: every character typed lands in it (`typed`), letters "w" and
  "s" included; down or tab leaves it for "Log in".
- "character_select": one row per character, "<name>;level <n>;last access: <date>;delete
  character", then "Create new character"; "s" and "w" step (stopping at the ends) and speak. Enter
  on a character row enters the world as that character (recorded in `logged_in_as`), where the game
  speaks the position line; with `dead_login` the character comes in dead, the respawn menu up
  (death.py) and no position said. Enter on "Create new character" is recorded in `entered`. The list
  holds `characters`, one (name, level, last access) each, in list order.
- In the world "b" steps the attack mode (ATTACK_MODES) and speaks it.

    from practice_world.commands import login
    login.show(world, "login", focus="account")
    login.area(world.state).typed        # what reached the account box
    login.configure(world, characters=[("Ardent", 45, "2026-01-02")])   # a list of one
    login.area(world.state).logged_in_as # ["Ardent"]: who entered the world, in order
"""

from __future__ import annotations

from dataclasses import dataclass, field

# keys must register its key hook first: the screens take back the walking keys it marks held.
from ..areas import area_state, configure_area, hook
from . import _row_pace, death, keys, speech_game

VK = {"w": 87, "s": 83, "enter": 13, "tab": 9, "up": 38, "down": 40, "b": 66}
RETURN_TO_LOGIN, QUIT_GAME = "Return to login", "Quit game"
LOGIN_ROWS = ["Log in", "Create account", "Change and retrieve password", "Change bound email",
              "Language: English", "Server: Eastern Isles", "Exit"]
ACCOUNT_BOX = "account input box, edit"
CREATE_CHARACTER = "Create new character"
ATTACK_MODES = ("peace mode", "pacifist mode with counterattack", "team mode", "all-out attack mode")


@dataclass
class LoginArea:
    characters: list[tuple[str, int, str]] = field(
        default_factory=lambda: [("Ardent", 45, "2026-01-02"), ("Bramble", 12, "2025-11-30")])
    dialog_focus: str = QUIT_GAME
    return_focus: str = "rows"      # where "Return to login" puts the focus: "rows" or "account"
    focus: str = "rows"             # "rows", or "account": the account box holds the focus
    row: int = 0                    # the login screen's row, or the character list's
    dead_login: bool = False
    _dead_after_relaunch: bool = False   # the old client's character lay dead: the next login comes in dead
    attack_mode: int = 0
    typed: str = ""                 # what reached the account box
    entered: list[str] = field(default_factory=list)   # rows Enter was pressed on that a login never wants
    logged_in_as: list[str] = field(default_factory=list)   # the characters that entered the world
    screen_seen: str = "world"      # the screen the cursors belong to


def area(state) -> LoginArea:
    return area_state(state, "login", LoginArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "login", fields)


def character_rows(state) -> list[str]:
    return [f"{n};level {lvl};last access: {d};delete character" for n, lvl, d in area(state).characters] \
        + [CREATE_CHARACTER]


def show(world, screen: str, focus: str = "rows") -> None:
    """Put the client on a screen ("login", "character_select" or "connection_error"), its cursor on
    the first row, without a word."""
    def change(state):
        state.in_world = False
        state.areas["screen"] = screen
        a = area(state)
        a.screen_seen, a.row, a.focus = screen, 0, focus
    world.update(change)
    if focus == "account":
        world.push_speech(ACCOUNT_BOX)          # the reader announces the focused box


def _screen(state) -> str:
    return state.areas.get("screen", "world" if state.in_world else "login")


def _fresh_screen(state, screen: str) -> None:
    """A screen put up by run_control or outage: its cursor starts where the game puts it."""
    a = area(state)
    if a.screen_seen != screen:
        a.screen_seen, a.row = screen, 0
        if screen == "connection_error":
            a.focus = "rows"


def _enter_world(ctx) -> None:
    s, a = ctx.state, area(ctx.state)
    s.in_world = True
    s.areas["screen"] = "world"
    a.screen_seen = "world"
    if a.dead_login or a._dead_after_relaunch:
        a._dead_after_relaunch = False
        for line in death.open_menu(s):
            ctx.speak(line)
    else:
        ctx.speak(speech_game.position_line(s))


def _dialog(ctx, a, vk) -> None:
    if keys.char_of(vk, False) is not None:
        ctx.speak("Connection error")          # a key the dialog ignores: the reader reads the dialog
    elif vk in (VK["down"], VK["up"], VK["tab"]):
        a.dialog_focus = QUIT_GAME if a.dialog_focus == RETURN_TO_LOGIN else RETURN_TO_LOGIN
        ctx.speak(a.dialog_focus)
    elif vk == VK["enter"]:
        if a.dialog_focus == RETURN_TO_LOGIN:
            ctx.state.areas["screen"] = a.screen_seen = "login"
            a.row, a.focus = 0, a.return_focus
            ctx.speak(ACCOUNT_BOX if a.focus == "account" else LOGIN_ROWS[0])
        else:
            a.entered.append(QUIT_GAME)
            ctx.state.window = False            # the game quits


def _login(ctx, a, vk, typed_char) -> None:
    if a.focus == "account":
        if vk in (VK["down"], VK["tab"]):
            a.focus, a.row = "rows", 0
            ctx.speak(LOGIN_ROWS[0])
        elif typed_char is not None:
            a.typed += typed_char
        return
    if vk in (VK["s"], VK["w"]):
        a.row = (a.row + (1 if vk == VK["s"] else -1)) % len(LOGIN_ROWS)
        _row_pace.say_row(ctx, LOGIN_ROWS[a.row])
    elif vk == VK["enter"]:
        if a.row == 0:
            ctx.state.areas["screen"] = a.screen_seen = "character_select"
            a.row = 0
            _row_pace.say_row(ctx, character_rows(ctx.state)[0])
        else:
            a.entered.append(LOGIN_ROWS[a.row])


def _characters(ctx, a, vk) -> None:
    rows = character_rows(ctx.state)
    if vk in (VK["s"], VK["w"]):
        a.row = max(0, min(len(rows) - 1, a.row + (1 if vk == VK["s"] else -1)))
        _row_pace.say_row(ctx, rows[a.row])
    elif vk == VK["enter"]:
        if rows[a.row] == CREATE_CHARACTER:
            a.entered.append(CREATE_CHARACTER)
        else:
            a.logged_in_as.append(a.characters[a.row][0])
            _enter_world(ctx)


@hook("key", keys={VK["b"]})
def screen_key(ctx, ev) -> None:
    if not ev.down or not ev.taken or ev.strategy == "focusowner":
        return
    s, a = ctx.state, area(ctx.state)
    screen = _screen(s)
    if s.in_world:
        if ev.vk == VK["b"] and not keys.area(s).panels and not death.is_dead(s):
            a.attack_mode = (a.attack_mode + 1) % len(ATTACK_MODES)
            ctx.speak(ATTACK_MODES[a.attack_mode])
        return
    keys.area(s).held.discard(ev.vk)             # nobody walks on these screens
    _fresh_screen(s, screen)
    if screen == "connection_error":
        _dialog(ctx, a, ev.vk)
    elif screen == "login":
        shift = bool(s.held_modifiers & keys.SHIFT_VKS)
        _login(ctx, a, ev.vk, keys.char_of(ev.vk, shift))
    elif screen == "character_select":
        _characters(ctx, a, ev.vk)


@hook("client_start")
def fresh_client(ctx, _value) -> None:
    """A relaunched client starts at its login screen with no panel, menu or held key of the old one."""
    s = ctx.state
    if death.is_dead(s):
        area(s)._dead_after_relaunch = True
    death.close_menu(s)
    k = keys.area(s)
    k.panels.clear()
    k.held.clear()
    s.focus = None
    s.held_modifiers.clear()
    a = area(s)
    a.screen_seen, a.row, a.focus = "login", 0, "rows"
