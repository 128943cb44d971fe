"""Real programs standing in for the game client and the screen reader.

    from practice_world import processes as pp
    pp.real_mode(w)                    # the simulated client (its agent with it) and reader leave
    orrin, nvda = pp.copy_standins(folder)   # the built programs, copied into a folder of the test's
    pp.configure(w, boot_delay=0.5, unkillable=True, reader_wedged=True, reader_elevated=True,
                 runas_code=5, replace_delay=0.3)
    pp.area(w).launches                # [(pid, cwd, args)] of every orrin.exe that started
    pp.reader_pid(w), pp.game_pid(w), pp.area(w).shortcuts

The programs (practice_world/standins/standin.cpp, built as `orrin.exe` and `nvda.exe`) tell the
desktop who they are over a desktop connection (`standin role pid cwd args...`) and live while it
stays open. A started `orrin.exe` gets the game's window, after `boot_delay`, at the login screen,
and an agent answering again; when it exits the client ends: its window goes and the agent inside
it with it, as with outage.game_gone. `nvda.exe` registers as the screen reader: controller speech
is spoken only while one runs (otherwise the call answers the controller's error 1717), held back
while it is wedged, and a copy started with "-r" replaces the running one after `replace_delay`.
With `reader_elevated` a plain start of nvda.exe fails with 740 (the running reader is elevated)
and ShellExecute's "runas" answers `runas_code` (above 32 starts it). Control+Alt+N as real
keystrokes counts in `shortcuts`. `unkillable` makes taskkill refuse the client.
`boot_delay` and `replace_delay` run on the world's clock (clock.py), as the system waits them
out on its own clock.

Importing this module adds the desktop requests `standin`, `createprocess`, `shellexecute`,
`taskkill`, `processes` and `imagepath`; README.md lists them.
"""

from __future__ import annotations

import os
import shutil
import threading
from dataclasses import dataclass, field
from pathlib import Path

from . import client
from . import clock
from . import desktop as _desktop
from . import outage
from . import screen_reader
from .protocol import enc
from .screen_reader import CONTROLLER_NOT_RUNNING
VK_CTRL = {17, 162, 163}
VK_ALT = {18, 164, 165}
VK_N = 78
KEYUP = 2


@dataclass
class Area:
    on: bool = False
    boot_delay: float = 0.0
    unkillable: bool = False
    reader_wedged: bool = False
    reader_elevated: bool = False
    runas_code: int = 42
    replace_delay: float = 0.3
    launches: list = field(default_factory=list)       # (pid, cwd, args) of each orrin.exe
    readers: list = field(default_factory=list)        # (pid, args) of each nvda.exe that registered
    reader: int = 0                                    # the running reader's pid
    shortcuts: int = 0
    held: set = field(default_factory=set)
    conns: dict = field(default_factory=dict)          # connection -> (role, pid)
    waiting: list = field(default_factory=list)        # speak calls held by a wedged reader


def area(w) -> Area:
    d = w.desktop
    if not hasattr(d, "real_processes"):
        d.real_processes = Area()
    return d.real_processes


def standin_dir() -> Path:
    """Where the build put the two programs (next to the extension module's build folder)."""
    env = os.environ.get("CORVEL_STANDIN_DIR")
    if env:
        return Path(env)
    for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep):
        cand = Path(entry).parent / "practice_world" / "standins"
        if (cand / "orrin.exe").exists():
            return cand
    return Path(__file__).resolve().parents[1] / "build" / "practice_world" / "standins"


def copy_standins(folder) -> tuple[Path, Path]:
    """orrin.exe and nvda.exe copied into `folder` (a program is started from where it lies)."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    out = []
    for name in ("orrin.exe", "nvda.exe"):
        dst = folder / name
        shutil.copy2(standin_dir() / name, dst)
        out.append(dst)
    return out[0], out[1]


def real_mode(w) -> None:
    """The world's simulated client and reader leave; programs on this machine stand in for them."""
    d = w.desktop
    with w.lock:
        a = area(w)
        if a.on:
            return
        a.on = True
        outage.game_gone(w)   # the simulated client goes, and its agent with it
        d.processes[_desktop.NVDA_PID].alive = False
        d.speak_gate = lambda text: _speak_gate(w, text)
        d.input_watchers.append(lambda vk, scan, flags: _watch_keys(w, vk, flags))
        d.disconnect_watchers.append(lambda conn: _gone(w, conn))


def configure(w, **switches) -> None:
    with w.lock:
        a = area(w)
        for k, v in switches.items():
            if not hasattr(a, k):
                raise AttributeError(k)
            setattr(a, k, v)
        if not a.reader_wedged:
            _release_waiting(a)


def reader_pid(w) -> int:
    with w.lock:
        return area(w).reader


def game_pid(w) -> int:
    with w.lock:
        d = w.desktop
        p = d.processes.get(d.game_pid)
        return d.game_pid if p is not None and p.real and p.alive else 0


# --- the world's side ------------------------------------------------------------------------

def _release_waiting(a: Area) -> None:
    for held in a.waiting:
        held.release("")
    a.waiting.clear()


def _speak_gate(w, text):
    a = area(w)
    if not a.on:
        return None
    if not a.reader:
        return CONTROLLER_NOT_RUNNING
    if a.reader_wedged:
        held = _desktop.Deferred()
        a.waiting.append(held)
        return held
    return None


def _watch_keys(w, vk: int, flags: int) -> None:
    a = area(w)
    if flags & KEYUP:
        a.held.discard(vk)
        return
    if vk == VK_N and a.held & VK_CTRL and a.held & VK_ALT:
        a.shortcuts += 1
    a.held.add(vk)


def _gone(w, conn) -> None:
    a = area(w)
    who = a.conns.pop(conn, None)
    if who is None:
        return
    role, pid = who
    d = w.desktop
    p = d.processes.get(pid)
    if p is not None:
        p.alive, p.exit_code = False, 1
    if role == "orrin" and d.game_pid == pid:
        # The agent lives inside the client: it goes with it, as when the simulated client ends.
        outage.agent_away(w)
        for win in list(d.windows.values()):
            if win.pid == pid and not win.parent and win.role != "ghost":
                d._remove(win)
    if role == "nvda" and a.reader == pid:
        a.reader = 0
        _release_waiting(a)


def _replace_reader(w, old_conn, new_pid: int) -> None:
    with w.lock:
        a = area(w)
        a.reader = new_pid
        a.reader_wedged = False
        _release_waiting(a)
    if old_conn is not None:
        old_conn.close()


@_desktop._command("standin")
def _standin(d, ctx, args):
    w = d.world
    role, pid, cwd, rest = args[0], int(args[1]), args[2], list(args[3:])
    a = area(w)
    conn = getattr(d.conn_local, "conn", None)
    image = f"{role}.exe"
    d.processes[pid] = _desktop.Process(pid, image, real=True)
    if conn is not None:
        a.conns[conn] = (role, pid)
    if role == "orrin":
        a.launches.append((pid, cwd, rest))
        if a.boot_delay > 0:
            threading.Timer(clock.real(a.boot_delay), client.show_game, (w, pid)).start()
        else:
            client.show_game(w, pid)
    elif role == "nvda":
        a.readers.append((pid, rest))
        old = next((c for c, (r, p) in a.conns.items() if r == "nvda" and p == a.reader), None)
        if a.reader and "-r" in rest:
            t = threading.Timer(clock.real(a.replace_delay), _replace_reader, (w, old, pid))
            t.daemon = True
            t.start()
        elif not a.reader:
            a.reader = pid
    return "1"


@_desktop._command("createprocess")
def _createprocess(d, ctx, args):
    a = area(d.world)
    name = os.path.basename(args[0].replace("\\", "/")).lower()
    if name == "nvda.exe" and a.reader_elevated and a.reader:
        return "740"
    if not a.on and (pid := screen_reader.start(d, args[0], args[2:]) or client.start(d, args[0], args[2:])):
        return f"STARTED {pid}"
    return ""


@_desktop._command("shellexecute")
def _shellexecute(d, ctx, args):
    return str(area(d.world).runas_code) if args[0].lower() == "runas" else ""


@_desktop._command("taskkill")
def _taskkill(d, ctx, args):
    pid = int(args[0])
    p = d.processes.get(pid)
    if p is None or not p.alive:
        return "UNKNOWN"
    if p.real:
        a = area(d.world)
        role = next((r for r, q in a.conns.values() if q == pid), None)
        return "REFUSED" if a.unkillable and role == "orrin" else "UNKNOWN"
    if pid == d.game_pid:
        d.kill_game()
    else:
        p.alive, p.exit_code = False, 1
    return "KILLED"


@_desktop._command("processes")
def _processes(d, ctx, args):
    return ",".join(f"{p.pid}:{enc(p.image)}" for p in d.processes.values() if p.alive and not p.real)


@_desktop._command("imagepath")
def _imagepath(d, ctx, args):
    p = d.processes.get(int(args[0]))
    if p is None or p.real:
        return _desktop.UNKNOWN
    if not p.openable or not p.alive:
        return "NOPROCESS"
    if p.path is not None:
        return p.path
    if p.image == _desktop.GAME_IMAGE:
        return client.GAME_PATH
    return "C:\\Program Files\\" + p.image
