"""The simulated desktop's screen reader, nvda.exe, which can die and be started again.

    from practice_world import screen_reader as sr
    sr.kill(w)                         # nvda.exe ends; every controller call answers 1717 from now on
    sr.start_by_hand(w)                # the user starts it again (its shortcut, its icon): no "-r"
    sr.configure(w, start_delay=2.0)   # a started copy takes texts this long (world clock) after its start
    sr.pid(w)                          # the running reader's pid, 0 while none runs
    sr.starts(w)                       # [(pid, args)] of every copy started through CreateProcess
    sr.talking(w)                      # a reader runs and takes texts

As NVDA's controller library does, a `speak` call while no reader runs (or before a started copy
talks) answers 1717 (RPC_S_UNKNOWN_IF) and nothing is spoken. The reader lies at READER_PATH: the
desktop lists it among its processes while it runs (`processes`, `imagepath`), taskkill of its pid
ends it as kill() does, and a CreateProcess of that path starts a new copy with a new pid, listed at
once; with "-r" it replaces a running one. Any other program is left to this machine (processes.py).
With real programs (processes.real_mode) the real nvda.exe stands in instead and none of this applies.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from . import clock

CONTROLLER_NOT_RUNNING = "1717"     # RPC_S_UNKNOWN_IF: the reader is not there to take the text
READER_IMAGE = "nvda.exe"
READER_PATH = "C:\\Program Files\\NVDA\\nvda.exe"
FIRST_READER_PID = 1300             # desktop.NVDA_PID, the copy that runs when the desktop is made


@dataclass
class Reader:
    pid: int = FIRST_READER_PID
    talks_at: float = 0.0            # world clock: a started copy takes texts from then on
    start_delay: float = 1.0
    starts: list = field(default_factory=list)


def area_of(d) -> Reader:
    if not hasattr(d, "screen_reader"):
        d.screen_reader = Reader()
    return d.screen_reader


def _running(d, r: Reader):
    p = d.processes.get(r.pid)
    return p if p is not None and p.alive and not p.real else None


def gate(d, text: str):
    """The desktop's speak gate while no real programs stand in: None speaks the text."""
    r = area_of(d)
    if _running(d, r) is None or clock.now() < r.talks_at:
        return CONTROLLER_NOT_RUNNING
    return None


def start(d, exe: str, args: list[str]) -> int:
    """CreateProcess of `exe`: the pid of a new reader copy, 0 when `exe` is not the reader."""
    if exe.replace("/", "\\").lower() != READER_PATH.lower():
        return 0
    r = area_of(d)
    old = _running(d, r)
    if old is not None and "-r" not in args:
        return old.pid               # NVDA without -r hands over to the copy that runs
    p = d.add_process(READER_IMAGE)
    p.path = READER_PATH
    if old is not None:
        old.alive, old.exit_code = False, 0
    r.pid = p.pid
    r.talks_at = clock.now() + r.start_delay
    r.starts.append((p.pid, list(args)))
    return p.pid


# --- the tests' side -------------------------------------------------------------------------

def kill(w) -> None:
    with w.lock:
        d = w.desktop
        p = _running(d, area_of(d))
        if p is not None:
            p.alive, p.exit_code = False, 1


def start_by_hand(w) -> int:
    """The user starts the reader from its own shortcut or icon; recorded among the starts as such."""
    with w.lock:
        return start(w.desktop, READER_PATH, [])


def configure(w, **switches) -> None:
    with w.lock:
        r = area_of(w.desktop)
        for k, v in switches.items():
            if k != "start_delay":
                raise AttributeError(k)
            setattr(r, k, v)


def pid(w) -> int:
    with w.lock:
        p = _running(w.desktop, area_of(w.desktop))
        return p.pid if p is not None else 0


def talking(w) -> bool:
    with w.lock:
        return gate(w.desktop, "") is None


def starts(w) -> list:
    with w.lock:
        return list(area_of(w.desktop).starts)
