"""The game's answers to the keys that reach it.

- Walking: while a direction key (w, a, s, d) is held the character moves, `speed` tiles a
  second, and stops on its key-up (the steps themselves: walking.py). The client records a
  held key and ignores further key-downs of it, so a repeat does nothing and a fresh key-down
  of a key that never came up is swallowed.
- R speaks the character's "HP; MP" line, Shift+R the pet's.
- v steps the radar to its next mode and speaks the mode's name.
- Escape closes the top panel silently, or, with nothing open, opens the game menu, which
  announces its first row ("equipment"); `game_menus_opened` counts those openings. With a text
  field in focus it closes the field.
- A text field that holds the client's focus takes typed characters, Backspace, Ctrl+V (the
  desktop's clipboard) and an Enter that sends its line.

Which route reaches what: a key the client's own handler took (`key`) and an injected event
of any strategy but "focusowner" (background mode's "dispatch") act on the game's bindings
-- unless a text field holds the focus, which then takes the dispatched event. A "focusowner"
event goes to the focused text field only. A real keystroke (SendInput, from desktop.py) is
ignored by the client's key hook, as in the real client, unless `injected_reaches_bindings`
is set; a focused text field takes it like any native control would.

The client's handler passes on the keys listed in `GameState.handler_passes`; give it
`TYPING_VKS` to have it pass every typing key, as it does while its chat box is open.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..world import KeyEvent, modifier_vk
from ..areas import hook

MODE_VALUES = ("all", "own side", "enemies", "NPCs")
GAME_MENU_FIRST_ROW = "equipment"

VK_ENTER, VK_ESC, VK_BACKSPACE, VK_V, VK_R = 13, 27, 8, 86, 82
SHIFT_VKS = frozenset({160, 161})
CTRL_VKS = frozenset({162, 163})
# Direction key -> (dx, dy) in tiles.
DIRECTIONS = {87: (0, -1), 65: (-1, 0), 83: (0, 1), 68: (1, 0)}

# US English layout: virtual-key code -> (plain, shifted) character.
_LAYOUT: dict[int, tuple[str, str]] = {32: (" ", " ")}
for _c in range(26):
    _LAYOUT[65 + _c] = (chr(97 + _c), chr(65 + _c))
for _d, _s in zip("0123456789", ")!@#$%^&*("):
    _LAYOUT[ord(_d)] = (_d, _s)
for _n in range(10):
    _LAYOUT[96 + _n] = (str(_n), str(_n))
_LAYOUT.update({189: ("-", "_"), 187: ("=", "+"), 219: ("[", "{"), 221: ("]", "}"),
                220: ("\\", "|"), 186: (";", ":"), 222: ("'", '"'), 188: (",", "<"),
                190: (".", ">"), 191: ("/", "?"), 192: ("`", "~"), 106: ("*", "*"),
                107: ("+", "+"), 109: ("-", "-"), 110: (".", "."), 111: ("/", "/")})

# Every key that types, edits or shifts: what the handler passes on while a chat box is open.
TYPING_VKS = frozenset(_LAYOUT) | {VK_BACKSPACE} | SHIFT_VKS | CTRL_VKS


def char_of(vk: int, shift: bool) -> str | None:
    pair = _LAYOUT.get(vk)
    return None if pair is None else pair[1 if shift else 0]


@dataclass
class KeysArea:
    held: set[int] = field(default_factory=set)     # keys the game's bindings count as held
    speed: float = 4.0                              # tiles per second while walking
    mp: int = 3120
    max_mp: int = 3120                              # the character's full MP: no potion raises it further
    pet_hp: int = 1800
    pet_mp: int = 640
    mode: int = 0                                   # index into MODE_VALUES
    panels: list[str] = field(default_factory=list)  # open panels, the top one last
    injected_reaches_bindings: bool = False
    injected_mods: set[int] = field(default_factory=set)  # modifiers held by real keystrokes
    walked: float = 0.0                             # tiles walked in all
    game_menus_opened: int = 0                      # Escapes that met nothing open and opened the game menu
    _high_surrogate: int | None = None
    _frac: list[float] = field(default_factory=lambda: [0.0, 0.0])


def area(state) -> KeysArea:
    a = state.areas.get("keys")
    if a is None:
        a = state.areas["keys"] = KeysArea()
    return a


def reaches_panels(ctx, ev) -> bool:
    """A key-down the game took that no text field or focus-owner route swallowed: what moves its
    panels and menus."""
    return (ev.down and ev.taken and ev.strategy != "focusowner"
            and _text_focus(ctx.state) is None)


def held_walk_repeat(state, ev) -> bool:
    """A key-down of a walking key the bindings hold already, with no panel, screen or field in front:
    a repeat the client ignores, which only the hooks that watch every key-down still see."""
    return (ev.down and ev.vk in DIRECTIONS and state.in_world and state.key_owner is None
            and state.focus is None and ev.strategy != "focusowner" and ev.vk in area(state).held
            and not area(state).panels)


def fire_key(ctx, ev) -> None:
    """A key the game took, to the screen that holds the keys or else to the key hooks: in the world it
    reaches the hooks that watch every key and those of the panel in front or that take this key
    (areas.route); on the login screens every hook."""
    s = ctx.state
    if s.key_owner is not None:
        ctx.fire(s.key_owner, ev)
        return
    front = area(s).panels if s.in_world else None
    ctx.fire("key", ev, held_repeat=held_walk_repeat(s, ev), front=front)


def bind_chord_held(state) -> bool:
    """Left Ctrl and left Alt are down: a digit now binds the bag row to that key instead of using it."""
    mods = state.held_modifiers
    return 162 in mods and 164 in mods


def top_panel(state) -> str | None:
    """The panel open on top, or None."""
    panels = area(state).panels
    return panels[-1] if panels else None


def _text_focus(state):
    f = state.focus
    return f if f is not None and f.text is not None else None


# --- the game's bindings ------------------------------------------------------------------

def bindings(ctx, vk: int, down: bool, mods: set[int]) -> None:
    s, a = ctx.state, area(ctx.state)
    if not down:
        a.held.discard(vk)
        return
    if vk in a.held:
        return                      # the client's rule: a key-down of a held key is ignored
    a.held.add(vk)
    if not s.in_world:
        return                      # the login screens have bindings of their own (login.py)
    if vk == VK_R:
        if mods & SHIFT_VKS:
            ctx.speak(f"{a.pet_hp}; {a.pet_mp}")
        else:
            fights = s.areas.get("fights")       # debuffs on the character (fights.py), if any
            extra = f"; Debuff {fights.debuffs}" if fights is not None and fights.debuffs > 0 else ""
            ctx.speak(f"{s.player.hp}; {a.mp}{extra}")
    elif vk == VK_V:
        a.mode = (a.mode + 1) % len(MODE_VALUES)
        ctx.speak(MODE_VALUES[a.mode])
    elif vk == VK_ESC:
        escape(ctx)


def escape(ctx) -> None:
    s, a = ctx.state, area(ctx.state)
    if ctx.world.desktop.cancel_client_quantity(ctx):
        return
    if _text_focus(s) is not None:
        s.focus = None              # the box closes, silently
    elif a.panels:
        a.panels.pop()              # closing a panel says nothing
    else:
        a.panels.append("game menu")
        a.game_menus_opened += 1
        ctx.speak(GAME_MENU_FIRST_ROW)


# --- a focused text field -------------------------------------------------------------------

def type_text(ctx, text: str) -> None:
    f = _text_focus(ctx.state)
    if f is None:
        return
    f.text += text
    ctx.fire("text", text)


def submit_focus(ctx) -> None:
    f = _text_focus(ctx.state)
    if f is None or not f.takes_enter:
        return
    ctx.state.submitted.append(f.text)
    ctx.state.focus = None
    ctx.fire("submit", f.text)


def to_focus(ctx, vk: int, down: bool, mods: set[int]) -> None:
    f = _text_focus(ctx.state)
    if f is None or not down:
        return
    if vk == VK_V and mods & CTRL_VKS:
        clip = ctx.world.desktop.clipboard
        if clip:
            type_text(ctx, clip)
    elif vk == VK_BACKSPACE:
        f.text = f.text[:-1]
    elif vk == VK_ENTER:
        submit_focus(ctx)
    elif vk == VK_ESC:
        ctx.state.focus = None
    elif not mods & CTRL_VKS and (ch := char_of(vk, bool(mods & SHIFT_VKS))) is not None:
        type_text(ctx, ch)


@hook("key", held_repeats=False)
def on_key(ctx, ev: KeyEvent) -> None:
    mods = ctx.state.held_modifiers
    if ev.route == "sendkey" and ev.strategy == "focusowner":
        to_focus(ctx, ev.vk, ev.down, mods)
    elif ev.route == "sendkey" and _text_focus(ctx.state) is not None:
        to_focus(ctx, ev.vk, ev.down, mods)
    elif ev.route == "sendinput":
        bindings(ctx, ev.vk, ev.down, mods | area(ctx.state).injected_mods)
    else:
        bindings(ctx, ev.vk, ev.down, mods)


# --- real keystrokes into the game's main window ------------------------------------------

def deliver_injected(ctx, vk: int, scan: int, flags: int) -> None:
    """One SendInput event that Windows handed to the game's main window."""
    s, a = ctx.state, area(ctx.state)
    down = not flags & 2
    if flags & 4:                   # a Unicode event: the character travels in the scan field
        if not down:
            return
        if 0xD800 <= scan < 0xDC00:
            a._high_surrogate = scan
            return
        if 0xDC00 <= scan < 0xE000 and a._high_surrogate is not None:
            ch = (chr(0x10000 + ((a._high_surrogate - 0xD800) << 10) + (scan - 0xDC00)))
            a._high_surrogate = None
        else:
            ch = chr(scan)
        type_text(ctx, ch)
        return
    mod = modifier_vk(vk)
    if mod is not None:
        (a.injected_mods.add if down else a.injected_mods.discard)(mod)
    taken = a.injected_reaches_bindings and _text_focus(s) is None
    ev = KeyEvent("sendinput", vk, vk, down, scan, bool(flags & 1), taken=taken)
    s.keys.append(ev)
    if _text_focus(s) is not None:
        to_focus(ctx, vk, down, a.injected_mods)
    elif taken:
        if mod is not None:
            (s.held_modifiers.add if down else s.held_modifiers.discard)(mod)
        fire_key(ctx, ev)


@hook("submit")
def quantity_line(ctx, line: str) -> None:
    ctx.world.desktop.accept_client_quantity(ctx, line)
