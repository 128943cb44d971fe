"""The game's word for a refused step.

When the walking area refuses a step (a wall, an object the wall files lack, a creature on the
tile), the game says a short line, as the real client does on bumping into something. It says it
at most once per `gap` seconds, so a held key against a wall is one line, not twenty a second.
Off by default (`word=None`), so worlds that do not ask for it hear nothing new.

    from practice_world.commands import obstacles
    obstacles.configure(w, word="Something is in the way.")
    obstacles.area(w.state).said          # lines said so far
"""

from __future__ import annotations

from dataclasses import dataclass

from .. import clock
from ..areas import configure_area, hook
from . import walking


@dataclass
class ObstaclesArea:
    word: str | None = None     # the line said on a refused step; None: nothing said
    gap: float = 1.0            # least seconds between two lines
    said: int = 0
    _seen: int = 0              # the walking area's refused count at the last tick
    _last_at: float = 0.0


def area(state) -> ObstaclesArea:
    a = state.areas.get("obstacles")
    if a is None:
        a = state.areas["obstacles"] = ObstaclesArea()
    return a


def configure(world, **fields) -> None:
    configure_area(world, area, "obstacles", fields)


@hook("tick")
def say_obstacle(ctx, dt: float) -> None:
    a = area(ctx.state)
    refused = walking.area(ctx.state).refused
    fresh, a._seen = refused > a._seen, refused
    if not fresh or a.word is None:
        return
    now = clock.now()
    if now - a._last_at < a.gap:
        return
    a._last_at = now
    a.said += 1
    ctx.speak(a.word)
