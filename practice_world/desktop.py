"""The practice world's Windows desktop: what the system's stand-in platform asks of Windows.

A connection greeted `HELLO desktop` (answered `READY desktop <version>`) carries requests in
the agent's line protocol and token encoding; README.md lists the commands. The desktop holds
top-level windows in Windows' order (the front one first) with their child controls, the
processes that own them, the foreground, the clipboard, the session lock and the power status.
Real keystrokes (`input`) go to the foreground window: into the game when its main window is
in front (commands/keys.py decides what the game makes of them), into a quantity dialog's
field, or into another window's record.

    d = world.desktop
    d.set_game(hung=True)                            # the window freezes; a ghost appears
    dlg = d.add_dialog("Battery", text="Your battery is running low", buttons=["Close", "Remind me later"])
    d.lock(); d.unlock()
    d.set_power(ac=0, percent=42)
    q = d.open_quantity()                            # the game's quantity prompt, in front

Everything runs under the world's lock.
"""

from __future__ import annotations

import select
import threading
import time
from dataclasses import dataclass, field
from typing import Callable

from . import clock
from . import protocol
from . import screen_reader
from .areas import Context, WorldHandle
from .commands import keys, quit_hold
from .front_count import FrontCount
from .world import Focus

GAME_TITLE = "Vellmark"
GAME_CLASS = "SunAwtFrame"
GAME_IMAGE = "orrin.exe"
GAME_PID = 5120
EXPLORER_PID, DWM_PID, NVDA_PID = 1000, 1200, 1300
STILL_ACTIVE = 259
UNKNOWN = "UNKNOWN"             # a pid the world does not simulate

WM_CLOSE, BM_CLICK, WM_NULL = 0x10, 0xF5, 0
SW_RESTORE = 9
CF_UNICODETEXT = 13
KEYEVENTF_KEYUP, KEYEVENTF_UNICODE = 2, 4


def utf16_len(text: str) -> int:
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


@dataclass
class Process:
    pid: int
    image: str
    alive: bool = True
    exit_code: int = 0          # reported once the process has ended
    openable: bool = True       # False: OpenProcess is refused
    real: bool = False          # a program running on this machine (its own process table answers)
    path: str | None = None     # the full image path; None: "C:\\Program Files\\<image>"


@dataclass
class Window:
    hwnd: int
    title: str
    cls: str
    pid: int
    parent: int = 0             # 0: a top-level window
    visible: bool = True
    role: str = "window"        # "game", "ghost", "dialog", "quantity", "button", "static", ...
    children: list[int] = field(default_factory=list)
    posted: list[tuple[int, int, int]] = field(default_factory=list)   # (message, wparam, lparam)
    keys: list[tuple[int, int, int]] = field(default_factory=list)     # SendInput (vk, scan, flags)
    closed: bool = False
    clicked: int = 0            # BM_CLICKs a button received
    value: str = ""             # a quantity field's text
    native: bool = True         # a quantity dialog with a native field (False: an in-client one)
    on_close: Callable[["Window"], None] | None = None
    on_accept: Callable[[object, str], None] | None = None   # a quantity dialog's (ctx, value) on Enter


class Desktop:
    def __init__(self, world: WorldHandle):
        self.world = world
        self.windows: dict[int, Window] = {}
        self.order: list[int] = []                  # top-level windows, front first
        self._next_hwnd = 0x30010
        self.processes: dict[int, Process] = {
            p.pid: p for p in (Process(EXPLORER_PID, "explorer.exe"), Process(DWM_PID, "dwm.exe"),
                               Process(NVDA_PID, screen_reader.READER_IMAGE, path=screen_reader.READER_PATH),
                               Process(GAME_PID, GAME_IMAGE))}
        self._reachable = True                     # False: the greeting is refused, open lines drop
        self.foreground_locked = False             # SetForegroundWindow refused (a foreground lock)
        self.input_blocked = False                 # SendInput refused (the game runs elevated)
        self.hung_api = True                       # False: IsHungAppWindow is missing
        self.sendmessage_api = True                # False: SendMessageTimeoutW is missing
        self.ghost_when_hung = True
        # Session lock witnesses.
        self.wts = "ok"                            # "ok", "unbound" (no wtsapi32) or "fail"
        self.session_flags = 1                     # 0 locked, 1 unlocked, -1 cannot tell
        self.session_bytes = 32                    # size of the session record Windows hands out
        self.desktop_opens = True                  # False: OpenInputDesktop gives no handle
        self.input_desktop: str | None = "Default"  # None: its name cannot be read
        # Power: None makes GetSystemPowerStatus fail.
        self.power: tuple[int, int] | None = (1, 255)   # (ACLineStatus, BatteryLifePercent)
        # Clipboard.
        self.clipboard: str | None = None
        self.clipboard_busy = False                # another program holds it open
        self._clip_open = False
        # Records.
        self.game_pid = GAME_PID                   # the process that owns the game's window
        self.conn_local = threading.local()        # the connection a handler runs for (.conn)
        self.disconnect_watchers: list[Callable] = []   # fn(conn), under the world's lock
        self.input_watchers: list[Callable] = []        # fn(vk, scan, flags) of every real keystroke
        self.input_watchers.append(lambda vk, scan, flags: quit_hold.on_real_key(world, vk, flags))
        # fn(text): None to speak it, else the answer; the simulated reader's until real programs stand in
        self.speak_gate: Callable | None = lambda text: screen_reader.gate(self, text)
        self.requests: list[tuple[str, list[str]]] = []
        self.request_at: list[float] = []          # the game time each request came, in step with requests
        self.spoken: list[str] = []                # speak_text through the screen reader
        self.quantities: list[str] = []            # values accepted by quantity dialogs
        self.cancelled = 0                         # quantity dialogs closed by Escape
        self.physical_keys: set[int] = set()       # keys the user holds (GetAsyncKeyState)
        # Keys Windows holds down for the system: a SendInput key-down stays down, whatever window is in
        # front and whatever the game saw, until a SendInput key-up of that key. Every program (the
        # user's own typing included) sees such a key held.
        self.injected_down: set[int] = set()
        self.key_waits: list[KeyWait] = []         # keywait answers held back until a key changes
        self._saved_foreground = 0
        self.locked = False

        self.explorer = self.add_window("Program Manager", "Progman", EXPLORER_PID, front=False)
        self.game = self.add_window(GAME_TITLE, GAME_CLASS, GAME_PID, role="game")
        self.ghost: Window | None = None
        self.foreground = self.game.hwnd
        self.front_count = FrontCount(lambda: (self.world.running, self._reachable, _front_window(self)))
        world.lock.release_watchers.append(self.front_count.look)

    @property
    def reachable(self) -> bool:
        return self._reachable

    @reachable.setter
    def reachable(self, on: bool) -> None:
        with self.world.lock:                      # so the front count sees it at once
            self._reachable = on

    # --- building the desktop ----------------------------------------------------------

    def _new(self, title, cls, pid, parent=0, **kw) -> Window:
        w = Window(self._next_hwnd, title, cls, pid, parent, **kw)
        self._next_hwnd += 0x10
        self.windows[w.hwnd] = w
        if parent:
            self.windows[parent].children.append(w.hwnd)
        return w

    def add_window(self, title: str, cls: str = "Notepad", pid: int | None = None, *,
                   image: str = "notepad.exe", front: bool = True, foreground: bool = False,
                   visible: bool = True, role: str = "window") -> Window:
        """A top-level window; a new process owns it unless `pid` names one."""
        with self.world.lock:
            if pid is None:
                pid = self.add_process(image).pid
            w = self._new(title, cls, pid, visible=visible, role=role)
            self.order.insert(0 if front else len(self.order), w.hwnd)
            if foreground:
                self.foreground = w.hwnd
            return w

    def add_child(self, parent: Window, cls: str, text: str = "", role: str = "control") -> Window:
        with self.world.lock:
            return self._new(text, cls, parent.pid, parent.hwnd, role=role)

    def add_dialog(self, title: str, *, text: str | None = None, buttons=(), cls: str = "#32770",
                   pid: int | None = None, image: str = "dialog.exe",
                   foreground: bool = True) -> Window:
        """A dialog in front: an optional static text, then its buttons in order."""
        with self.world.lock:
            d = self.add_window(title, cls, pid, image=image, foreground=foreground, role="dialog")
            if text is not None:
                self.add_child(d, "Static", text, role="static")
            for label in buttons:
                self.add_child(d, "Button", label, role="button")
            return d

    def add_not_responding_dialog(self, exe: str = GAME_IMAGE) -> Window:
        """What Windows shows when a key is pressed into a program that stopped responding."""
        return self.add_dialog(exe, text=f"{exe} is not responding",
                               buttons=["Close the program", "Wait for the program to respond"],
                               pid=DWM_PID)

    def add_screen_reader_dialog(self, title: str = "NVDA Add-on Updates") -> Window:
        return self.add_dialog(title, text="Add-on updates are available.",
                               buttons=["Update", "Close"], cls="wxWindowNR", pid=NVDA_PID)

    def add_process(self, image: str) -> Process:
        with self.world.lock:
            pid = max(self.processes) + 4
            p = self.processes[pid] = Process(pid, image)
            return p

    def open_quantity(self, native: bool = True) -> Window:
        """The game's untitled quantity prompt, in front. A native one takes real keystrokes only;
        an in-client one (native=False) holds the client's focus as a text field."""
        with self.world.lock:
            q = self.add_window("", "SunAwtDialog", self.game_pid, foreground=True, role="quantity")
            q.native = native
            if not native:
                self.world.state.focus = Focus("QuantityField", "")
            return q

    def quantity_dialog(self) -> Window | None:
        return next((self.windows[h] for h in self.order if self.windows[h].role == "quantity"), None)

    def dismiss_quantity(self) -> bool:
        """The game takes its quantity prompt away unanswered (a death); False when none was up."""
        with self.world.lock:
            q = self.quantity_dialog()
            if q is None:
                return False
            if not q.native:
                self.world.state.focus = None
            self._remove(q)
            return True

    # --- switches ------------------------------------------------------------------------

    def set_game(self, *, hung: bool | None = None, hidden: bool | None = None) -> None:
        """Freeze or thaw the game's window (Windows then paints a ghost over it), or hide it."""
        with self.world.lock:
            g = self.game
            if hidden is not None:
                g.visible = not hidden
            if hung is None or hung == (g.role == "game-hung"):
                return
            g.role = "game-hung" if hung else "game"
            if hung and self.ghost_when_hung:
                g.visible = False
                # The ghost reports the frozen client as its owner, so it outlives a killed client.
                self.ghost = self._new(f"{g.title} (Not Responding)", "Ghost", self.game_pid, role="ghost")
                self.order.insert(self.order.index(g.hwnd), self.ghost.hwnd)
                if self.foreground == g.hwnd:
                    self.foreground = self.ghost.hwnd
            elif not hung and self.ghost is not None:
                self._remove(self.ghost)
                self.ghost = None
                g.visible = True

    def kill_game(self, exit_code: int = 1) -> None:
        """The game's process ends; its windows go (a ghost stays until it is closed)."""
        with self.world.lock:
            p = self.processes[self.game_pid]
            p.alive, p.exit_code = False, exit_code
            for w in list(self.windows.values()):
                if w.pid == self.game_pid and not w.parent and w.role != "ghost":
                    self._remove(w)

    def set_foreground(self, window: Window | int | None) -> None:
        with self.world.lock:
            self.foreground = window.hwnd if isinstance(window, Window) else (window or 0)

    def lock(self) -> None:
        """The lock screen: the secure desktop owns the input; nothing owns the foreground."""
        with self.world.lock:
            if not self.locked:
                self._saved_foreground, self.foreground = self.foreground, 0
            self.locked = True
            self.session_flags, self.input_desktop = 0, "Winlogon"

    def unlock(self) -> None:
        with self.world.lock:
            if self.locked:
                self.foreground = self._saved_foreground
            self.locked = False
            self.session_flags, self.input_desktop = 1, "Default"

    def set_power(self, ac: int = 1, percent: int = 255) -> None:
        with self.world.lock:
            self.power = (ac, percent)

    def visible_titles(self) -> list[str]:
        with self.world.lock:
            return [self.windows[h].title for h in self.order if self._listed(self.windows[h])]

    # --- the desktop's rules -------------------------------------------------------------

    def _game_up(self) -> bool:
        p = self.processes.get(self.game_pid)
        return bool(self.world.state.window and p is not None and p.alive)

    def _live(self, hwnd) -> Window | None:
        """The window of a handle, None when no such window exists right now."""
        try:
            w = self.windows.get(int(hwnd))
        except (TypeError, ValueError):
            return None
        if w is None or w.closed:
            return None
        top = w
        while top.parent:
            top = self.windows[top.parent]
        if top.role in ("game", "game-hung", "quantity") and not self._game_up():
            return None
        return w

    def _listed(self, w: Window) -> bool:
        return self._live(w.hwnd) is not None

    def _hung(self, w: Window) -> bool:
        return w.role in ("game-hung", "ghost")

    def _remove(self, w: Window) -> None:
        for c in list(w.children):
            self._remove(self.windows[c])
        w.closed = True
        if w.hwnd in self.order:
            self.order.remove(w.hwnd)
        if self.foreground == w.hwnd:
            self.foreground = next((h for h in self.order
                                    if self._live(h) and self.windows[h].visible), 0)
        if w.on_close:
            w.on_close(w)

    def _close(self, w: Window) -> None:
        if w.parent or w.role in ("game", "game-hung") or self._hung(w) and w.role != "ghost":
            return                  # the game asks before it quits; a hung window handles nothing
        self._remove(w)

    def _descendants(self, w: Window) -> list[int]:
        out = []
        for c in w.children:
            cw = self.windows[c]
            if not cw.closed:
                out.append(c)
                out.extend(self._descendants(cw))
        return out

    def _top(self, w: Window) -> Window:
        while w.parent:
            w = self.windows[w.parent]
        return w

    # --- quantity dialogs ----------------------------------------------------------------

    def _accept(self, q: Window, value: str, ctx=None) -> None:
        self.quantities.append(value)
        self._remove(q)
        if q.on_accept is not None and ctx is not None:
            q.on_accept(ctx, value)

    def accept_client_quantity(self, ctx, line: str) -> bool:
        q = self.quantity_dialog()
        if q is None or q.native or self._live(q.hwnd) is None:
            return False
        self._accept(q, line, ctx)
        return True

    def cancel_client_quantity(self, ctx) -> bool:
        q = self.quantity_dialog()
        if q is None or q.native or self._live(q.hwnd) is None:
            return False
        self.cancelled += 1
        self.world.state.focus = None
        self._remove(q)
        return True

    def _quantity_key(self, q: Window, vk: int, scan: int, flags: int, ctx=None) -> None:
        q.keys.append((vk, scan, flags))
        if flags & KEYEVENTF_KEYUP:
            return
        if flags & KEYEVENTF_UNICODE:
            if chr(scan).isdigit():
                q.value += chr(scan)
        elif 48 <= vk <= 57 or 96 <= vk <= 105:
            q.value += str(vk - 48 if vk <= 57 else vk - 96)
        elif vk == 8:
            q.value = q.value[:-1]
        elif vk == 13:
            self._accept(q, q.value, ctx)
        elif vk == 27:
            self.cancelled += 1
            self._remove(q)

    # --- input ---------------------------------------------------------------------------

    def _input(self, ctx, events: list[tuple[int, int, int]]) -> int:
        if self.input_blocked or self.locked:
            return 0
        for vk, scan, flags in events:
            for watch in self.input_watchers:
                watch(vk, scan, flags)
            if not flags & 4:                        # a Unicode event holds no key
                (self.injected_down.discard if flags & 2 else self.injected_down.add)(vk)
            w = self._live(self.foreground)
            if w is None:
                continue
            if w.role == "game":
                keys.deliver_injected(ctx, vk, scan, flags)
            elif w.role == "quantity" and w.native:
                self._quantity_key(w, vk, scan, flags, ctx)
            elif not self._hung(w):
                w.keys.append((vk, scan, flags))
        return len(events)

    # --- the channel ---------------------------------------------------------------------

    def serve(self, conn, f, greeting: str) -> None:
        """One desktop connection, on the agent server's connection thread."""
        world = self.world
        if not self.reachable:
            world._note_greeting(conn.number, greeting, protocol.KIND_DESKTOP, "refused")
            conn.send(b"NOPE\n")
            return
        world._note_greeting(conn.number, greeting, protocol.KIND_DESKTOP, "ready")
        conn.kind = protocol.KIND_DESKTOP
        if not conn.send(protocol.ready_line(protocol.KIND_DESKTOP, world.version)):
            return
        self.conn_local.conn = conn
        try:
            while True:
                raw = f.readline(1 << 20)
                if not raw or not self.reachable:   # a desktop that went away answers nothing more
                    return
                parsed = protocol.parse_request(protocol.decode_line(raw))
                if parsed is None:
                    continue
                rid, method, args = parsed
                status, payload, pushes = self.execute(method, args)
                if isinstance(payload, Deferred):   # an answer that comes later (a hung call)
                    payload = payload.wait()
                if not conn.send(protocol.reply_line(rid, status, payload)):
                    return
                for kind, text in pushes:
                    world.push_event(kind, text)
        finally:
            with world.lock:
                for watch in list(self.disconnect_watchers):
                    watch(conn)

    def execute(self, method: str, args: list[str]):
        handler = DESKTOP_COMMANDS.get(method)
        with self.world.lock:
            self.requests.append((method, list(args)))
            self.request_at.append(clock.now())
            if handler is None:
                return protocol.STATUS_ERR, f"unknown method: {method}", []
            ctx = Context(self.world, self.world.state)
            try:
                payload = handler(self, ctx, args)
            except (ValueError, IndexError) as e:
                return protocol.STATUS_ERR, f"bad args: {e}", []
            except Exception as e:      # a fault of the practice world itself
                self.world._note_error(f"desktop {method}: {type(e).__name__}: {e}")
                return protocol.STATUS_ERR, f"desktop error in {method}", []
        if isinstance(payload, Deferred):
            return protocol.STATUS_OK, payload, ctx.pushes
        return protocol.STATUS_OK, "" if payload is None else str(payload), ctx.pushes

    def set_physical_keys(self, keys: set[int]) -> None:
        """The keys down now; answers every key wait that one of them changes. Under the world's lock."""
        self.physical_keys = set(keys)
        for kw in list(self.key_waits):
            if kw.changed(self.physical_keys):
                kw.answer_now()

    def key_states(self, codes: list[int]) -> str:
        """The `asynckeys` answer for these codes."""
        return ",".join(str(0x8000 if c in self.physical_keys else 0) for c in codes)

    def requests_for(self, command: str) -> list[list[str]]:
        with self.world.lock:
            return [a for m, a in self.requests if m == command]


class Deferred:
    """A reply a handler holds back: the connection waits (outside the world's lock) until
    `release(payload)` or until it is abandoned, then answers with the payload."""

    def __init__(self):
        self._done = threading.Event()
        self.payload = ""

    def release(self, payload="") -> None:
        self.payload = payload
        self._done.set()

    def wait(self, timeout: float = 120.0) -> str:
        self._done.wait(timeout)
        return str(self.payload)


class KeyWait(Deferred):
    """A `keywait` answer held back until one of its keys is no longer as the caller saw it, or until
    its time-out (real seconds): then the key states as they are. Made and answered under the world's lock."""

    def __init__(self, desktop: Desktop, codes: list[int], seen: list[bool], timeout: float):
        super().__init__()
        self.desktop, self.codes, self.seen, self.timeout = desktop, codes, seen, timeout
        self.conn = getattr(desktop.conn_local, "conn", None)

    def changed(self, keys: set[int]) -> bool:
        return any((c in keys) != s for c, s in zip(self.codes, self.seen))

    def answer_now(self) -> None:
        if self in self.desktop.key_waits:
            self.desktop.key_waits.remove(self)
            self.release(self.desktop.key_states(self.codes))

    def wait(self, timeout: float | None = None) -> str:
        deadline = time.monotonic() + self.timeout
        while not self._done.wait(min(0.1, max(0.0, deadline - time.monotonic()))):
            if time.monotonic() >= deadline or self._caller_gone():
                break
        with self.desktop.world.lock:
            self.answer_now()                      # the time-out (or no caller): the keys as they are
        return str(self.payload)

    def _caller_gone(self) -> bool:
        # The caller closed its end (a stop wakes its wait so), or the world closed the connection.
        c = self.conn
        if c is None:
            return False
        if c.closed:
            return True
        try:
            return bool(select.select([c.sock], [], [], 0)[0])
        except (OSError, ValueError):
            return True


# --- the commands ------------------------------------------------------------------------

DESKTOP_COMMANDS: dict[str, Callable] = {}


def _command(word: str):
    """One handler per desktop command word: a second registration raises at import."""
    def register(fn):
        if word in DESKTOP_COMMANDS:
            raise ValueError(f"desktop command word {word!r} is already registered")
        DESKTOP_COMMANDS[word] = fn
        return fn
    return register


def _b(v: bool) -> str:
    return "1" if v else "0"


@_command("windows")
def _windows(d: Desktop, ctx, args):
    return ",".join(str(h) for h in d.order if d._listed(d.windows[h]))


@_command("children")
def _children(d, ctx, args):
    w = d._live(args[0])
    return "" if w is None else ",".join(str(h) for h in d._descendants(w))


@_command("visible")
def _visible(d, ctx, args):
    w = d._live(args[0])
    return _b(w is not None and w.visible and d._top(w).visible)


@_command("textlen")
def _textlen(d, ctx, args):
    w = d._live(args[0])
    return str(utf16_len(w.title) if w else 0)


@_command("text")
def _text(d, ctx, args):
    w = d._live(args[0])
    return w.title if w else ""


@_command("class")
def _class(d, ctx, args):
    w = d._live(args[0])
    return w.cls if w else ""


@_command("pid")
def _pid(d, ctx, args):
    w = d._live(args[0])
    return str(w.pid if w else 0)


@_command("foreground")
def _foreground(d, ctx, args):
    return str(d.foreground if d._live(d.foreground) else 0)


def _front_window(d) -> tuple[int, str, str] | None:
    """What the `foregroundinfo` answer is made of: it changes exactly when the answer does, and the
    front count looks at it at every release of the world's lock, so it is not encoded there."""
    w = d._live(d.foreground)
    return None if w is None else (w.hwnd, w.title, w.cls)


@_command("foregroundinfo")
def _foregroundinfo(d, ctx, args):
    """The window in front with its title and class in one round trip: "<hwnd> <title> <class>",
    title and class token-encoded so no text can add a field; "0  " for none."""
    front = _front_window(d)
    if front is None:
        return "0  "
    hwnd, title, cls = front
    return f"{hwnd} {protocol.enc(title)} {protocol.enc(cls)}"


@_command("frontcount")
def _frontcount(d, ctx, args):
    """The file of the count that moves on whenever the `foregroundinfo` answer changes."""
    return d.front_count.path


@_command("show")
def _show(d, ctx, args):
    w = d._live(args[0])
    if w is not None:
        w.posted.append((-1, int(args[1]), 0))     # recorded as a show command
    return ""


@_command("setforeground")
def _setforeground(d, ctx, args):
    w = d._live(args[0])
    if w is None or w.parent or not w.visible or d.foreground_locked or d.locked:
        return "0"
    d.foreground = w.hwnd
    d.order.remove(w.hwnd)
    d.order.insert(0, w.hwnd)
    return "1"


@_command("hung")
def _hung(d, ctx, args):
    if not d.hung_api:
        return "MISSING"
    w = d._live(args[0])
    return _b(w is not None and d._hung(w))


@_command("sendmessage")
def _sendmessage(d, ctx, args):
    if not d.sendmessage_api:
        return "MISSING"
    w = d._live(args[0])
    return "0" if w is None or d._hung(d._top(w)) else "1"


@_command("post")
def _post(d, ctx, args):
    w = d._live(args[0])
    if w is None:
        return "0"
    msg, wp, lp = int(args[1]), int(args[2]), int(args[3])
    w.posted.append((msg, wp, lp))
    if msg == WM_CLOSE:
        d._close(w)
    elif msg == BM_CLICK and w.role == "button":
        w.clicked += 1
        d._remove(d._top(w))                        # the button dismisses its dialog
    return "1"


@_command("exitcode")
def _exitcode(d, ctx, args):
    p = d.processes.get(int(args[0]))
    if p is None or p.real:
        return UNKNOWN          # not one of the world's: the machine's own process table answers
    if not p.openable:
        return ""
    return str(STILL_ACTIVE if p.alive else p.exit_code)


@_command("image")
def _image(d, ctx, args):
    p = d.processes.get(int(args[0]))
    if p is None or p.real:
        return UNKNOWN
    return p.image


@_command("input")
def _input(d, ctx, args):
    nums = [int(a) for a in args]
    events = [tuple(nums[i:i + 3]) for i in range(0, len(nums) - 2, 3)]
    return str(d._input(ctx, events))


@_command("asynckey")
def _asynckey(d, ctx, args):
    return str(0x8000 if int(args[0]) in d.physical_keys else 0)


@_command("asynckeys")
def _asynckeys(d, ctx, args):
    """Several GetAsyncKeyState answers in one round trip, in the order asked."""
    if not args:
        raise ValueError("no key codes")
    return d.key_states([int(a) for a in args])


@_command("keywait")
def _keywait(d, ctx, args):
    """The `asynckeys` answer once a key is no longer as the caller last saw it: time-out in ms, then
    each code with 1 (seen down) or 0. Answered at once when one already changed, else held back
    (without the world's lock) until a key changes or the time-out passes."""
    timeout_ms, pairs = int(args[0]), args[1:]
    if not pairs or len(pairs) % 2:
        raise ValueError("key codes and their states in pairs")
    codes, seen = [int(a) for a in pairs[0::2]], [a == "1" for a in pairs[1::2]]
    kw = KeyWait(d, codes, seen, max(0, timeout_ms) / 1000.0)
    if kw.changed(d.physical_keys):
        return d.key_states(codes)
    d.key_waits.append(kw)
    return kw


@_command("clipopen")
def _clipopen(d, ctx, args):
    if d.clipboard_busy:
        return "0"
    d._clip_open = True
    return "1"


@_command("clipempty")
def _clipempty(d, ctx, args):
    if not d._clip_open:
        return "0"
    d.clipboard = None
    return "1"


@_command("clipset")
def _clipset(d, ctx, args):
    if not d._clip_open:
        return "0"
    if int(args[0]) == CF_UNICODETEXT:
        d.clipboard = args[1]
    return "1"


@_command("clipclose")
def _clipclose(d, ctx, args):
    was, d._clip_open = d._clip_open, False
    return _b(was)


@_command("clipget")
def _clipget(d, ctx, args):
    return "NONE" if d.clipboard is None else "TEXT " + d.clipboard


@_command("session")
def _session(d, ctx, args):
    if d.wts == "unbound":
        return "UNBOUND"
    if d.wts == "fail":
        return "0 0 0 -"
    record = bytearray(max(d.session_bytes, 20))
    record[16:20] = int(d.session_flags).to_bytes(4, "little", signed=True)
    data = bytes(record[:min(d.session_bytes, 32)])
    return f"1 1 {d.session_bytes} {data.hex() or '-'}"


@_command("inputdesktop")
def _inputdesktop(d, ctx, args):
    if not d.desktop_opens:
        return "CLOSED"
    if d.input_desktop is None:
        return "NONAME"
    return "NAME " + d.input_desktop


@_command("power")
def _power(d, ctx, args):
    if d.power is None:
        return "FAIL"
    ac, pct = d.power
    flag = 128 if pct == 255 else (8 if ac == 1 else 0)
    return f"{ac} {flag} {pct} 0 4294967295 4294967295"


@_command("speak")
def _speak(d, ctx, args):
    """The controller library's speak call: "" when the reader spoke it; a real-process desktop
    (processes.py) may answer a controller error or hold the call back instead."""
    verdict = d.speak_gate(args[0]) if d.speak_gate is not None else None
    if verdict is None:
        d.spoken.append(args[0])
        return ""
    return verdict
