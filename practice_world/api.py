"""In-process API of the practice world, for tests and the command line.

    w = World()
    agent = w.start(port=0)          # Endpoint(host, port): a free loopback port
    w.add_mob("Wolf", tile=(150, 97))
    w.push_speech("You have entered Brightwater.")
    w.faults.refuse["mobsnap"] = "BUSY"
    w.restart_agent()
    w.stop()

Every method is thread-safe. The game state is `w.state`; change it under `w.lock` or
through the helpers. `w.requests` records every request the agent received.
"""

from __future__ import annotations

import threading
import time
import traceback
from typing import Callable, NamedTuple

from . import clock, commands, processes, protocol  # noqa: F401  (commands: every game area; processes: the real-program requests)
from .areas import COMMANDS, HOOKS, Context, Fail, Refuse
from .desktop import Desktop
from .faults import Faults, hits
from .server import AgentServer, check_loopback
from .state_lock import StateLock
from .world import (KIND_CHEST, KIND_MONSTER, KIND_OTHER, TILE, Entity, Focus, GameState,
                    Greeting, KeyEvent, Request, is_monster)

_TICK_EVERY = 0.05


class Endpoint(NamedTuple):
    host: str
    port: int


class World:
    def __init__(self, host: str = protocol.DEFAULT_HOST, *, version: str = protocol.AGENT_VERSION,
                 state: GameState | None = None):
        check_loopback(host)
        self.host = host
        self.port: int | None = None
        self.version = version
        self.state = state or GameState()
        self.lock = StateLock(lambda text: self._note_error(text))   # guards `state`
        self.faults = Faults()
        self.commands = dict(COMMANDS)
        self.hooks: dict[str, list[Callable]] = {k: list(v) for k, v in HOOKS.items()}
        self._plans: dict[str, tuple] = {}     # event -> (its hook list, its length, what routes each)
        self._changed = threading.Condition()  # guards the logs below
        self._requests: list[Request] = []
        self._greetings: list[Greeting] = []
        self._errors: list[str] = []
        self._conn_count = 0
        self._seq = 0
        self._server: AgentServer | None = None
        self._ticker: threading.Thread | None = None
        self._ticker_stop: threading.Lock | None = None   # held while the clock runs; stop() lets go
        self._life = threading.Lock()          # one agent start or stop at a time
        self.desktop = Desktop(self)           # Windows' side: windows, input, clipboard, lock, power

    # --- life -------------------------------------------------------------------------

    def start(self, port: int = 0) -> Endpoint:
        """Start the agent (port 0: a free one) and the world's clock."""
        if self.running:
            return self.endpoint
        self.port = port
        ep = self.start_agent()
        if self._ticker is None:
            self._ticker_stop = threading.Lock()
            self._ticker_stop.acquire()
            self._ticker = threading.Thread(target=self._tick_loop, args=(self._ticker_stop,),
                                            name="practice-world-tick", daemon=True)
            self._ticker.start()
        return ep

    def stop(self) -> None:
        self.stop_agent()
        with self._life:
            ticker_stop, self._ticker_stop = self._ticker_stop, None
        if ticker_stop is not None:
            ticker_stop.release()
        if self._ticker is not None:
            self._ticker.join(timeout=2.0)
            self._ticker = None

    def start_agent(self) -> Endpoint:
        """(Re)open the agent on the world's port; the game state stays as it is."""
        with self._life:
            if self._server is not None:
                return self.endpoint
            if self.port is None:
                raise RuntimeError("start() the world first")
            server = AgentServer(self, self.host, self.port)
            self.port = server.start()
            self._server = server
            return self.endpoint

    def stop_agent(self) -> None:
        """Close the listener and every connection, as when the game closes."""
        with self._life:
            server, self._server = self._server, None
            if server is not None:
                server.stop()
        with self.lock:
            pass                        # as the lock is let go, the desktop's front count sees it gone

    def restart_agent(self, down_for: float = 0.0) -> Endpoint:
        self.stop_agent()
        if down_for > 0:
            clock.sleep(down_for)       # game seconds: the game's own time to come back
        return self.start_agent()

    @property
    def running(self) -> bool:
        return self._server is not None

    @property
    def endpoint(self) -> Endpoint:
        return Endpoint(self.host, self.port)

    def __enter__(self) -> "World":
        if not self.running:
            self.start(self.port or 0)
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    # --- push channel -----------------------------------------------------------------

    def push_event(self, kind: str, payload) -> int:
        """Send `EVENT <kind> <payload>` to every push connection; returns how many got it."""
        server = self._server
        if server is None:
            return 0
        if kind == "speech":
            with self.lock:
                self.state.speech_heard += 1
        return server.broadcast(protocol.event_line(kind, payload))

    def push_speech(self, text: str) -> int:
        return self.push_event("speech", text)

    def push_log(self, text: str) -> int:
        return self.push_event("log", text)

    def push_raw(self, line: str) -> int:
        """Send one line as it is (a line feed is added) to every push connection."""
        server = self._server
        return server.broadcast((line + "\n").encode("utf-8")) if server else 0

    def drop_push(self) -> int:
        """Close every push connection now; the agent keeps listening."""
        server = self._server
        return server.drop_push() if server else 0

    @property
    def push_clients(self) -> int:
        server = self._server
        return server.push_clients() if server else 0

    def wait_push_clients(self, n: int = 1, timeout: float = 5.0) -> bool:
        return self.wait_until(lambda: self.push_clients >= n, timeout)

    # --- game state -------------------------------------------------------------------

    def update(self, fn: Callable[[GameState], object]):
        with self.lock:
            return fn(self.state)

    def set_player(self, *, tile: tuple[int, int] | None = None, **fields) -> None:
        """Change player fields (name, id, wx, wy, hp, max_hp); `tile` sets wx/wy to its centre."""
        with self.lock:
            p = self.state.player
            if tile is not None:
                p.wx, p.wy = tile[0] * TILE, tile[1] * TILE
            for k, v in fields.items():
                if not hasattr(p, k):
                    raise AttributeError(f"player has no field {k!r}")
                setattr(p, k, str(v) if k == "id" else v)

    def set_state(self, **fields) -> None:
        """Change GameState fields (window, in_world, hp_readable, map_id, muted, ...)."""
        with self.lock:
            for k, v in fields.items():
                if not hasattr(self.state, k):
                    raise AttributeError(f"game state has no field {k!r}")
                setattr(self.state, k, v)

    def set_map(self, number: int | None, name: str | None = None) -> None:
        with self.lock:
            self.state.map_id = number
            if name is not None:
                self.state.map_name = name

    def add_entity(self, name: str, kind: int = KIND_OTHER, wx: int = 0, wy: int = 0, *,
                   tile: tuple[int, int] | None = None, hp: int = 1000,
                   max_hp: int | None = None, id: int | None = None,
                   map_id: int | None = None) -> Entity:
        """An entity on map `map_id` (None: on whatever map the character is on)."""
        if tile is not None:
            wx, wy = tile[0] * TILE, tile[1] * TILE
        with self.lock:
            if id is None:
                id = self.state.new_monster_id() if is_monster(kind, name) else self.state.new_entity_id()
            e = Entity(id, kind, hp, wx, wy, name, max_hp if max_hp is not None else max(hp, 0), map_id)
            self.state.entities.append(e)
            return e

    def add_mob(self, name: str, wx: int = 0, wy: int = 0, **kw) -> Entity:
        """A monster (kind 8) with a negative id, as the client numbers monsters; a name that says
        whose pet it is ("Wolf belongs to Stormrider") makes it a pet, with a positive id."""
        return self.add_entity(name, kw.pop("kind", KIND_MONSTER), wx, wy, **kw)

    def add_chest(self, name: str = "Iron Chest", wx: int = 0, wy: int = 0, **kw) -> Entity:
        return self.add_entity(name, kw.pop("kind", KIND_CHEST), wx, wy, **kw)

    def remove_entity(self, entity_id: int) -> bool:
        with self.lock:
            before = len(self.state.entities)
            self.state.entities = [e for e in self.state.entities if e.id != entity_id]
            return len(self.state.entities) != before

    def clear_entities(self) -> None:
        with self.lock:
            self.state.entities = []

    def set_focus(self, component: str | None = "ChatField", text: str | None = "",
                  takes_enter: bool = True) -> None:
        """Give `component` the keyboard focus; None: nothing holds it."""
        with self.lock:
            self.state.focus = None if component is None else Focus(component, text, takes_enter)

    def on(self, event: str, fn: Callable) -> None:
        """Add a hook to this world only (see practice_world.commands)."""
        with self.lock:
            self.hooks.setdefault(event, []).append(fn)

    @property
    def keys(self) -> list[KeyEvent]:
        with self.lock:
            return list(self.state.keys)

    # --- records ----------------------------------------------------------------------

    @property
    def requests(self) -> list[Request]:
        with self._changed:
            return list(self._requests)

    def requests_for(self, command: str) -> list[Request]:
        return [r for r in self.requests if r.command == command]

    def clear_requests(self) -> None:
        with self._changed:
            self._requests.clear()

    def wait_for_request(self, command: str, count: int = 1,
                         timeout: float = 5.0) -> Request | None:
        """Wait until `count` requests of `command` have come; returns the last of them."""
        got: list[Request] = []

        def enough():
            got[:] = [r for r in self._requests if r.command == command]
            return len(got) >= count
        with self._changed:
            ok = self._changed.wait_for(enough, timeout)
        return got[count - 1] if ok else None

    @property
    def greetings(self) -> list[Greeting]:
        with self._changed:
            return list(self._greetings)

    def wait_for_greetings(self, kind: str, count: int = 1, timeout: float = 5.0) -> bool:
        return self.wait_until(
            lambda: sum(1 for g in self.greetings if g.kind == kind) >= count, timeout)

    @property
    def errors(self) -> list[str]:
        """Faults of the practice world itself (a handler or hook that raised)."""
        with self._changed:
            return list(self._errors)

    # --- used by the server -----------------------------------------------------------

    def _execute(self, req: Request) -> tuple[str, str | None, list[tuple[str, str]]]:
        """Answer one request: (status, payload, pushes to send after the reply)."""
        method, faults = req.command, self.faults
        if method in faults.fail:
            return protocol.STATUS_ERR, faults.fail[method], []
        if method in faults.refuse:
            return protocol.STATUS_OK, faults.refuse[method], []
        if "*" in faults.fail:
            return protocol.STATUS_ERR, faults.fail["*"], []
        if "*" in faults.refuse:
            return protocol.STATUS_OK, faults.refuse["*"], []
        if hits(faults.lacking, method):
            # An older agent build answers in-band, which callers spot by the words.
            return protocol.STATUS_OK, f"ERR unknown method: {method}", []
        handler = self.commands.get(method)
        if handler is None:
            return protocol.STATUS_ERR, f"unknown method: {method}", []
        with self.lock:
            ctx = Context(self, self.state, req)
            try:
                payload = handler(ctx, req.args)
            except Refuse as r:
                return protocol.STATUS_OK, r.word, []
            except Fail as f:
                return protocol.STATUS_ERR, f.detail, []
            except Exception:
                self._note_error(f"{method}: {traceback.format_exc()}")
                return protocol.STATUS_ERR, f"agent error in {method}", []
        return protocol.STATUS_OK, "" if payload is None else str(payload), ctx.pushes

    def _fire(self, ctx: Context, event: str, value, *, held_repeat: bool = False,
              front: list[str] | None = None) -> None:
        """Run the event's hooks in their order. A key given with `front` (the live panel stack, top
        last) reaches a routed hook only when its panel is on top at the hook's turn or the key is one
        it takes (areas.route), so a panel an earlier hook opened takes the key; a tick passes by a hook
        that says it is idle."""
        for fn, skips_held, panels, keys, idle in self._hook_plan(event):
            if held_repeat and skips_held:
                continue
            if (front is not None and keys is not None and value.vk not in keys
                    and not (front and front[-1].startswith(panels))):
                continue
            if idle is not None and idle(ctx.state):
                continue
            try:
                fn(ctx, value)
            except Exception:
                self._note_error(f"hook {event}: {traceback.format_exc()}")

    def _hook_plan(self, event: str) -> tuple:
        """The event's hooks with what routes them, read once per hook list: a hook added since
        (`on`, or a list put in place) makes a new plan."""
        hooks = self.hooks.get(event, ())
        cached = self._plans.get(event)
        if cached is not None and cached[0] is hooks and cached[1] == len(hooks):
            return cached[2]
        plan = tuple((fn, getattr(fn, "skips_held_repeats", False), getattr(fn, "routed_panels", ()),
                      getattr(fn, "routed_keys", None), getattr(fn, "idle", None)) for fn in hooks)
        self._plans[event] = (hooks, len(hooks), plan)
        return plan

    def _tick_loop(self, stop: threading.Lock) -> None:
        # Wakes every _TICK_EVERY game seconds, so a sped-up game moves in steps as fine as at real
        # speed; the hooks get the game seconds that passed. The wait is a timed take of the lock
        # that stop() lets go: one call, where an Event's wait runs a Condition's Python code at each
        # of the many wakes a second.
        last = clock.now()
        while not stop.acquire(timeout=clock.real(_TICK_EVERY)):
            now = clock.now()
            dt, last = now - last, now
            if not self.hooks.get("tick") or self._server is None:
                continue
            with self.lock:
                ctx = Context(self, self.state)
                self._fire(ctx, "tick", dt)
            for kind, text in ctx.pushes:
                self.push_event(kind, text)

    def _record(self, conn: int, rid: str, method: str, args: list[str]) -> Request:
        with self._changed:
            self._seq += 1
            req = Request(self._seq, conn, rid, method, args)
            self._requests.append(req)
            self._changed.notify_all()
        return req

    def _note_greeting(self, conn: int, line: str, kind: str | None, outcome: str) -> None:
        with self._changed:
            self._greetings.append(Greeting(conn, line, kind, outcome))
            self._changed.notify_all()

    def _note_error(self, text: str) -> None:
        with self._changed:
            self._errors.append(text)
            self._changed.notify_all()

    def _next_conn(self) -> int:
        with self._changed:
            self._conn_count += 1
            return self._conn_count

    def _notify(self) -> None:
        with self._changed:
            self._changed.notify_all()

    def wait_until(self, pred: Callable[[], bool], timeout: float = 5.0) -> bool:
        """Wait until `pred()` holds; woken by every record and connection change, and
        re-checked every 20 ms for state that changes without one (ticks, hooks)."""
        deadline = time.monotonic() + timeout
        while not pred():   # not under _changed: pred may take other locks
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            with self._changed:
                self._changed.wait(min(left, 0.02))
        return True


def start_world(port: int = 0, host: str = protocol.DEFAULT_HOST, **kw) -> World:
    """A started World (port 0: a free loopback port)."""
    w = World(host, **kw)
    w.start(port)
    return w
