"""Outages the system can see: the game losing its server, the character leaving the world, the
agent going away while Windows stays, and the game's process vanishing.

    from practice_world import outage
    outage.disconnect(w)               # out of the world (NOPLAYER) onto the "Connection error" dialog,
                                       # which the game then announces
    outage.unplaced(w)                 # in the world but the client reads the position as 0,0
    outage.come_back(w)                # the character in the world again, where it stood
    outage.agent_away(w)               # the agent refuses and drops its lines; the desktop stays
    outage.agent_back(w)
    outage.game_gone(w)                # the client's process ends (and the agent with it)

A disconnection takes the character out of the world before the game says the phrase, so a
system that asks the agent as soon as it hears the phrase finds nobody there.
"""

from __future__ import annotations

from . import protocol
from . import run_control as _rc

_AGENT_KINDS = (protocol.KIND_RPC, protocol.KIND_EVENTS)


def _area(state) -> dict:
    return state.areas.setdefault("outage", {})


def leave_world(w) -> None:
    """The character leaves the world for the login screen: whoami and playerpos answer NOPLAYER."""
    _rc.login_screen(w)


def disconnect(w, phrase: str = "Connection error") -> int:
    """The server connection is lost: the character leaves the world, then the game says the
    phrase (one of run_control.CONNECTION_PHRASES). Returns how many push lines got it."""
    _rc.connection_error(w)
    return _rc.lose_connection(w, phrase)


def unplaced(w) -> None:
    """The character counts as in the world, but the client reports its position as 0,0 (a map
    still loading); come_back puts it where it stood."""
    def change(state):
        p, area = state.player, _area(state)
        if "saved_pos" not in area:
            area["saved_pos"] = (p.wx, p.wy)
        p.wx = p.wy = 0
        state.in_world = True
        state.areas["screen"] = "world"
    w.update(change)


def come_back(w, tile: tuple[int, int] | None = None) -> None:
    """The character in the world again: at `tile`, else where it stood before an unplaced()."""
    def change(state):
        saved = _area(state).pop("saved_pos", None)
        if saved is not None:
            state.player.wx, state.player.wy = saved
    w.update(change)
    if tile is not None:
        w.set_player(tile=tile)
    _rc.enter_world(w)


def position(w) -> tuple[int, int]:
    """What playerpos answers while the character is in the world."""
    with w.lock:
        return w.state.player.wx, w.state.player.wy


def _drop_agent_lines(w) -> int:
    server = w._server
    if server is None:
        return 0
    with server._lock:
        lines = [c for c in server._conns if c.kind in _AGENT_KINDS]
    for c in lines:
        c.close()
    return len(lines)


def agent_away(w) -> int:
    """The agent stops answering while Windows stays: every rpc and push greeting is refused from
    now on and the open agent lines are closed; desktop lines are left alone. Returns how many
    lines were closed."""
    w.faults.refuse_greeting = set(_AGENT_KINDS)
    return _drop_agent_lines(w)


def agent_back(w) -> None:
    """The agent accepts greetings again (the system reconnects by itself)."""
    w.faults.refuse_greeting = False


def game_gone(w, exit_code: int = 1) -> None:
    """The client's process ends: its windows go, and the agent inside it with them, while the
    desktop still answers (the exit code among it)."""
    agent_away(w)
    w.desktop.kill_game(exit_code)
