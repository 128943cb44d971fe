"""The game's spoken texts, the position key, and the agent's memory reads of HP and position.

- E (the position key) makes the game speak the position line "street;city;x;y;map": the
  character's tile (world units / 1000, halves to even) and the map name last, unless a menu or
  panel is open (keys.py), which takes the key. The line is
  spoken on the key-down that reaches the game's bindings, while the key is still down, as
  the real client answers within a frame; `position_reply_delay` holds it back instead, and
  `answers=False` stops the answers altogether.
- `playerhp` and `playerpos` (the agent's memory reads) agree with what the game speaks
  unless a switch makes them differ:
    - `hp_offset` / `pos_offset` (world units): a steady disagreement;
    - `lag` (seconds): the reads answer the values of that long ago;
    - `jump(world, dx, dy, hp, count)`: the next `count` reads come back displaced;
    - `drift` (world units per read): the position creeps on every read, as while walking.
  With every switch at rest the reads answer the character's own HP and world position.
- `LINES` holds sample lines in the game's own texts (pollution lines among them), for
  `world.push_speech(LINES[...])`.

R and Shift+R ("HP; MP") are answered by the keys area (keys.py); mute and speechstats
(with "muted=true") by agent.py.

    from practice_world.commands import speech_game
    speech_game.configure(world, hp_offset=2000)     # memory HP now disagrees
    speech_game.jump(world, dx=40_000)               # one position read jumps 40 tiles
"""

from __future__ import annotations

import collections
import threading
from dataclasses import dataclass, field

from .. import clock, protocol
from ..protocol import records
from ..world import KeyEvent
from ..areas import Refuse, command, hook

VK_E = 69

LINES = {
    "hp_mp": "71818; 71818",
    "hp_mp_spaced": "  71818 ;  71818  ",
    "three_fields": "512; 10.5; 3.25",
    "two_fields": "512; 10.5",
    "number": "4100",
    "buff_timer": "BUFF 2; 30; 45",
    "debuff_timer": "debuff; 12; 60",
    "position": "Market Street;Brightwater;152;98;Brightwater",
    "distance": "Forest Wolf 12 yard",
    "distance_plural": "12 Yards to go",
    "menu_row": "3;Large Red Potion",
    "decimal_pair": "1.5; 20",
    "killed": "You were killed by Forest Wolf",
    "respawn": "Please select your respawn method",
    "damage": "Iron Sword about to damage",
    "load": "load 12/40",
    "target_mode": "NPCs",
}


@dataclass
class SpeechGameArea:
    street: str = "Market Street"
    city: str = "Brightwater"
    position_reply_delay: float = 0.0     # seconds after the key-down; 0: at once
    answers: bool = True                  # False: the game stops answering E
    hp_offset: int = 0
    pos_offset: tuple[int, int] = (0, 0)
    lag: float = 0.0
    drift: int = 0                        # world units added to wx on every playerpos read
    jumps: list[tuple[int, int, int]] = field(default_factory=list)   # (dx, dy, dhp) per read
    e_held: bool = False
    # (world clock time, hp, wx, wy), newest last, for `lag`
    past: collections.deque = field(default_factory=lambda: collections.deque(maxlen=400))
    position_lines: int = 0               # position lines spoken


def area(state) -> SpeechGameArea:
    a = state.areas.get("speech_game")
    if a is None:
        a = state.areas["speech_game"] = SpeechGameArea()
    return a


def configure(world, **fields) -> None:
    """Set switches of this area (hp_offset, pos_offset, lag, drift, position_reply_delay, ...)."""
    with world.lock:
        a = area(world.state)
        for k, v in fields.items():
            if not hasattr(a, k) or k.startswith("_") or k in ("past", "jumps"):
                raise AttributeError(f"speech_game has no switch {k!r}")
            setattr(a, k, v)


def jump(world, dx: int = 0, dy: int = 0, hp: int = 0, count: int = 1) -> None:
    """The next `count` memory reads come back displaced by (dx, dy) world units and hp HP."""
    with world.lock:
        area(world.state).jumps.extend([(dx, dy, hp)] * count)


def position_line(state) -> str:
    a, p = area(state), state.player
    x, y = p.tile
    return f"{a.street};{a.city};{x};{y};{state.map_name}"


def _values_then(state) -> tuple[int, int, int]:
    """(hp, wx, wy) as the memory read sees them: lagged when `lag` is set."""
    a, p = area(state), state.player
    if a.lag <= 0:
        return p.hp, p.wx, p.wy
    cutoff = clock.now() - a.lag
    older = [v for v in a.past if v[0] <= cutoff]
    if not older:
        return (a.past[0][1:] if a.past else (p.hp, p.wx, p.wy))
    return older[-1][1:]


def _take_jump(a: SpeechGameArea) -> tuple[int, int, int]:
    return a.jumps.pop(0) if a.jumps else (0, 0, 0)


@command("playerhp")
def playerhp(ctx, args):
    ctx.need_player()
    if not ctx.state.hp_readable:
        raise Refuse(protocol.NOHP)
    a = area(ctx.state)
    hp, _, _ = _values_then(ctx.state)
    dhp = _take_jump(a)[2]
    return str(hp + a.hp_offset + dhp)


@command("playerpos")
def playerpos(ctx, args):
    ctx.need_player()
    a = area(ctx.state)
    _, wx, wy = _values_then(ctx.state)
    if a.drift:
        ctx.state.player.wx += a.drift
    dx, dy, _ = _take_jump(a)
    return records((wx + a.pos_offset[0] + dx, wy + a.pos_offset[1] + dy))


def _reaches_bindings(ctx, ev: KeyEvent) -> bool:
    s = ctx.state
    text_focus = s.focus is not None and s.focus.text is not None
    if ev.route == "sendkey" and (ev.strategy == "focusowner" or text_focus):
        return False
    return not (ev.route == "sendinput" and text_focus)


def fresh_press(ctx, ev: KeyEvent, vk: int, holder, attr: str = "e_held") -> bool:
    """True for a key-down of `vk` that reaches the game's bindings and is not a repeat of a held key.
    `holder.<attr>` remembers that the key is down."""
    if ev.vk != vk or not _reaches_bindings(ctx, ev):
        return False
    if not ev.down:
        setattr(holder, attr, False)
        return False
    if getattr(holder, attr):
        return False                    # a repeat of a held key does nothing
    setattr(holder, attr, True)
    return True


def _speak_later(world, delay: float, text: str) -> None:
    timer = threading.Timer(clock.real(delay), world.push_speech, args=(text,))
    timer.daemon = True
    timer.start()


@hook("key", keys={VK_E})
def position_key(ctx, ev: KeyEvent) -> None:
    a = area(ctx.state)
    if not fresh_press(ctx, ev, VK_E, a):
        return
    if not ctx.state.in_world or not a.answers:
        return
    from . import keys          # imported here: keys loads after this area
    if keys.area(ctx.state).panels:
        return                  # a menu or panel in front takes the key: no position comes back
    line = position_line(ctx.state)
    a.position_lines += 1
    if a.position_reply_delay > 0:
        _speak_later(ctx.world, a.position_reply_delay, line)
    else:
        ctx.speak(line)


@hook("tick")
def remember(ctx, dt: float) -> None:
    a, p = area(ctx.state), ctx.state.player
    if a.lag > 0:
        a.past.append((clock.now(), p.hp, p.wx, p.wy))
