"""What every game area of the practice world builds on: the command and hook registries, the
request context a handler runs in, and the two ways a handler says no.

    from ..areas import command, hook, Refuse

    @command("playerpos")
    def playerpos(ctx, args):
        ctx.need_player()
        return records((ctx.state.player.wx, ctx.state.player.wy))

A handler runs under the world's lock and returns the payload of the OK reply (None or "" for no
payload). It raises `Refuse(word)` for an in-band refusal (an OK reply whose payload is the word)
and `Fail(detail)` for a failure status. `ctx.speak(text)` makes the game say a line; it is pushed
after the reply has gone out.

This module sits below the areas (commands/), the desktop, the server and the World: it knows
the world only as the few things a context reaches through (`WorldHandle`).
"""

from __future__ import annotations

import threading
from dataclasses import dataclass, field
from typing import Any, Callable, Protocol

from . import protocol
from .world import GameState, Request


class WorldHandle(Protocol):
    """What an area reaches of the World it runs in (api.World is the one implementation)."""
    lock: threading.RLock
    state: GameState

    def _fire(self, ctx: "Context", event: str, value, *, held_repeat: bool = False,
              front: list[str] | None = None) -> None: ...

    def _note_error(self, text: str) -> None: ...

    def push_event(self, kind: str, payload) -> int: ...

    def push_speech(self, text: str) -> int: ...

    def requests_for(self, command: str) -> list[Request]: ...


Handler = Callable[["Context", list], Any]

COMMANDS: dict[str, Handler] = {}
HOOKS: dict[str, list[Callable]] = {}


class Refuse(Exception):
    """In-band refusal: an OK reply whose payload is the word."""

    def __init__(self, word: str):
        super().__init__(word)
        self.word = word


class Fail(Exception):
    """Failure status: an ERR reply with this detail."""

    def __init__(self, detail: str):
        super().__init__(detail)
        self.detail = detail


def command(word: str, *, nargs: int = 0):
    """Register a handler for a command word; fewer than `nargs` arguments fail. A word has one
    handler: a second registration raises at import, so no import order picks a winner."""
    def register(fn: Handler) -> Handler:
        if word in COMMANDS:
            raise ValueError(f"command word {word!r} is already registered (by {COMMANDS[word].__module__})")
        def checked(ctx, args):
            if len(args) < nargs:
                raise Fail(f"bad args: {word} takes {nargs}")
            return fn(ctx, args)
        checked.__name__ = fn.__name__
        checked.__doc__ = fn.__doc__
        checked.__module__ = fn.__module__
        COMMANDS[word] = checked
        return fn
    return register


def route(fn: Callable, *, held_repeats: bool = True, panels: tuple[str, ...] | None = None,
          keys: frozenset[int] | None = None, idle: Callable[[GameState], bool] | None = None) -> Callable:
    """Marks which events can reach the hook fn (World._fire reads the marks); returns fn.

    A key hook says which keys in the world can reach it; one that says nothing sees every key.
    - `panels`: the panels it answers while one of them is in front (the top panel's name begins with
      one of these), whatever the key;
    - `keys`: the keys it takes, down and up, whatever is in front (those that open its panel, or act
      with nothing or another area's panel in front). Any other key passes it by; on the login
      screens every key reaches every hook.
    - `held_repeats=False`: it does nothing on a repeat of a held walking key with nothing in front
      (a binding that a held key does not press again, as the client ignores it), so such a repeat,
      most of the keys a walk sends, skips it.
    A tick hook may give `idle(state)`: true when this tick would change nothing (no panel open, no
    timer due), and the tick passes it by."""
    if not held_repeats:
        fn.skips_held_repeats = True
    if panels is not None or keys is not None:
        fn.routed_panels = tuple(panels or ())
        fn.routed_keys = frozenset(keys or ())
    if idle is not None:
        fn.idle = idle
    return fn


def hook(event: str, **routes):
    """Register fn for an event, with what routes it (see `route`)."""
    def register(fn: Callable) -> Callable:
        HOOKS.setdefault(event, []).append(route(fn, **routes))
        return fn
    return register


@dataclass
class Context:
    world: "WorldHandle"
    state: GameState
    request: Request | None = None
    pushes: list[tuple[str, str]] = field(default_factory=list)

    def speak(self, text: str) -> None:
        self.pushes.append(("speech", text))

    def push(self, kind: str, payload: str) -> None:
        self.pushes.append((kind, payload))

    def fire(self, event: str, value, *, held_repeat: bool = False,
             front: list[str] | None = None) -> None:
        self.world._fire(self, event, value, held_repeat=held_repeat, front=front)

    # Refusals shared by the areas.
    def need_window(self) -> None:
        if not self.state.window:
            raise Refuse(protocol.NOWIN)

    def need_player(self) -> None:
        self.need_window()
        if not self.state.in_world:
            raise Refuse(protocol.NOPLAYER)


def int_arg(args: list, i: int, what: str) -> int:
    try:
        return int(args[i])
    except (ValueError, IndexError):
        raise Fail(f"bad args: {what} must be an integer") from None


def flag_arg(args: list, i: int, what: str) -> bool:
    if i < len(args) and args[i] in ("1", "0"):
        return args[i] == "1"
    raise Fail(f"bad args: {what} must be 1 or 0")


def area_state(state: "GameState", name: str, factory: Callable[[], Any]) -> Any:
    """The state of one game area, made on first use."""
    a = state.areas.get(name)
    if a is None:
        a = state.areas[name] = factory()
    return a


def configure_area(world: "World", a_of: Callable, what: str, fields: dict,
                   convert: Callable[[str, Any], Any] = lambda k, v: v) -> None:
    """Sets fields of an area's state under the world's lock; an unknown field is an error."""
    with world.lock:
        a = a_of(world.state)
        for k, v in fields.items():
            if not hasattr(a, k):
                raise AttributeError(f"{what} has no field {k!r}")
            setattr(a, k, convert(k, v))
