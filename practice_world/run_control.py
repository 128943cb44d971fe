"""What a run's start, stop and pump meet in the practice world: the login and character-select
screens, the game's server-maintenance and connection-loss lines, and the earcon recorder.

    from practice_world import run_control as rc
    rc.login_screen(w)                 # whoami answers NOPLAYER, the agent stays attached
    rc.character_select(w)             # the same for the agent; the screen is remembered
    rc.connection_error(w)             # the same, the "Connection error" dialog up (login.py)
    rc.enter_world(w)                  # a character in the world again
    rc.announce_maintenance(w)         # the game's maintenance warning
    rc.lose_connection(w)              # "Connection error" (or any of the four phrases)
    rc.sounds(w)                       # earcon files played through the desktop, in order

Importing this module adds the desktop request `playsound` (path, flags): the stand-in platform's
PlaySound. It is recorded in `w.desktop.sounds` as (file name, flags).
"""

from __future__ import annotations

import os

from . import desktop as _desktop

MAINTENANCE_LINE = ("Notice: scheduled maintenance on the game server in 10 minutes; "
                    "disconnections are inevitable.")
CONNECTION_PHRASES = ("Connection error", "Return to login", "Password input box", "exiting game")


@_desktop._command("playsound")
def _playsound(d, ctx, args):
    path, flags = args[0], int(args[1])
    if not hasattr(d, "sounds"):
        d.sounds = []
    d.sounds.append((os.path.basename(path.replace("\\", "/")), flags))
    return "1"


def _screen(w, name: str | None) -> None:
    def change(state):
        state.in_world = name is None
        state.areas["screen"] = name or "world"
    w.update(change)


def login_screen(w) -> None:
    """The client at its login screen: no character, the agent attached."""
    _screen(w, "login")


def character_select(w) -> None:
    """The client at its character-select screen: no character, the agent attached."""
    _screen(w, "character_select")


def connection_error(w) -> None:
    """The client on its "Connection error" dialog: no character, the agent attached."""
    _screen(w, "connection_error")


def enter_world(w) -> None:
    _screen(w, None)


def screen(w) -> str:
    with w.lock:
        return w.state.areas.get("screen", "world" if w.state.in_world else "login")


def announce_maintenance(w, line: str = MAINTENANCE_LINE) -> int:
    return w.push_speech(line)


def lose_connection(w, phrase: str = "Connection error") -> int:
    return w.push_speech(f"{phrase}. Please check your network.")


def sounds(w) -> list[tuple[str, int]]:
    with w.lock:
        return list(getattr(w.desktop, "sounds", []))


def spoken(w) -> list[str]:
    """Texts the system said to the user through the screen reader, in order."""
    with w.lock:
        return list(w.desktop.spoken)
