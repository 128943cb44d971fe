"""The game client started again on the simulated desktop: CreateProcess of the game's executable
(the path the desktop reports for the game's process) starts a new client. Its window comes up at
the login screen `boot_delay` game seconds later, and the agent inside it answers again.

    from practice_world import client
    client.configure(w, boot_delay=3.0)
    client.configure(w, dead_start=True)   # a client started again never comes up
    client.configure(w, in_front=False)    # its window opens behind, another window keeps the foreground
    client.configure(w, agent_after=8.0)   # the agent inside answers this many game seconds later
    client.starts(w)                   # [(pid, args)] of every client started, in order
    client.GAME_PATH                   # where the game's program lies

With real programs standing in (processes.real_mode) the machine's orrin.exe starts instead.
"""

from __future__ import annotations

import threading
from dataclasses import dataclass, field

from . import clock
from . import desktop as _desktop
from . import outage
from .areas import Context, configure_area

GAME_PATH = "C:\\Games\\Vellmark\\orrin.exe"


@dataclass
class Area:
    boot_delay: float = 2.0            # game seconds from the start to the login screen
    dead_start: bool = False           # a started client never opens its window (a dead start)
    in_front: bool = True              # False: the window opens unfocused, as Windows' foreground lock does
    agent_after: float = 0.0           # game seconds from the window to the agent answering
    starts: list = field(default_factory=list)


def area(w) -> Area:
    d = w.desktop
    if not hasattr(d, "simulated_client"):
        d.simulated_client = Area()
    return d.simulated_client


def configure(w, **switches) -> None:
    configure_area(w, lambda _state: area(w), "the simulated client", switches)


def starts(w) -> list:
    with w.lock:
        return list(area(w).starts)


def start(d, exe: str, args: list[str]) -> int:
    """CreateProcess of `exe`: the pid of a new client, 0 when `exe` is not the game's program."""
    if exe.replace("/", "\\").lower() != GAME_PATH.lower():
        return 0
    w = d.world
    a = area(w)
    p = d.add_process(_desktop.GAME_IMAGE)
    p.path = GAME_PATH
    a.starts.append((p.pid, list(args)))
    if a.dead_start:
        return p.pid                   # the process runs; no window, no agent, ever
    t = threading.Timer(clock.real(a.boot_delay), _booted, (w, p.pid))
    t.daemon = True
    t.start()
    return p.pid


def show_game(w, pid: int) -> None:
    """A started client's window comes up at the login screen (either kind of client)."""
    d = w.desktop
    with w.lock:
        p = d.processes.get(pid)
        if p is None or not p.alive:
            return
        a = area(w)
        if a.agent_after > 0:
            t = threading.Timer(clock.real(a.agent_after), _agent_up, (w, pid))
            t.daemon = True
            t.start()
        else:
            outage.agent_back(w)         # the agent inside the new client
        d.game_pid = pid
        d.game = d.add_window(_desktop.GAME_TITLE, _desktop.GAME_CLASS, pid, front=a.in_front,
                              foreground=a.in_front, role="game")
        w.state.window = True
        w.state.in_world = False
        w.state.areas["screen"] = "login"
        ctx = Context(w, w.state)
        w._fire(ctx, "client_start", pid)   # the areas forget what the old client held
    for kind, text in ctx.pushes:
        w.push_event(kind, text)


def _agent_up(w, pid: int) -> None:
    with w.lock:
        p = w.desktop.processes.get(pid)
        if p is not None and p.alive and w.desktop.game_pid == pid:
            outage.agent_back(w)


def _booted(w, pid: int) -> None:
    with w.lock:
        p = w.desktop.processes.get(pid)
        if p is None or not p.alive:
            return
    show_game(w, pid)
