"""Position tracking scenarios: a character that jumps, and chat that looks like a position line.

The position key itself is the speech_game area's (E speaks "street;city;x;y;map";
`speech_game.configure(world, answers=False)` makes the game stop answering it), walking is the
keys area's (held w, a, s, d move the character tile by tile, walls refuse steps). This area adds:

- `teleport(world, tile, map_name=None, map_id=None)`: the character jumps (to another map when a
  name is given) without a word, as a respawn or an unannounced portal does;
- `chat_position(world, speaker, x, y, name)`: a chat line that ends like a position line;
- `area(state).chat_with_answer = [...]`: lines spoken together with every answer to E, so chat
  arrives in the middle of the position traffic.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..world import KeyEvent
from ..areas import hook
from . import speech_game


@dataclass
class PositionArea:
    chat_with_answer: list[str] = field(default_factory=list)
    e_held: bool = False            # this area's own view of E (the answer's area may run first)


def area(state) -> PositionArea:
    a = state.areas.get("position")
    if a is None:
        a = state.areas["position"] = PositionArea()
    return a


def chat_line(speaker: str, x: int, y: int, name: str) -> str:
    return f"{speaker}: meet me at;{x};{y};{name}"


@hook("key", keys={speech_game.VK_E})
def chat_with_answer(ctx, ev: KeyEvent) -> None:
    a = area(ctx.state)
    if not speech_game.fresh_press(ctx, ev, speech_game.VK_E, a):
        return
    if speech_game.area(ctx.state).answers and ctx.state.in_world:
        for line in a.chat_with_answer:
            ctx.speak(line)


def teleport(world, tile: tuple[int, int], map_name: str | None = None, map_id: int | None = None) -> None:
    with world.lock:
        p = world.state.player
        p.wx, p.wy = tile[0] * 1000, tile[1] * 1000
        if map_name is not None:
            world.state.map_name = map_name
        if map_id is not None:
            world.state.map_id = map_id


def chat_position(world, speaker: str, x: int, y: int, name: str) -> str:
    line = chat_line(speaker, x, y, name)
    world.push_speech(line)
    return line
