"""TCP side of the practice agent: greetings, request channels, push channels, faults.

One thread per connection. A request channel answers one request at a time, in order;
a push channel gets the EVENT lines of every push and sends nothing else. Stopping
shuts every socket down, which wakes the threads blocked on them.
"""

from __future__ import annotations

import ipaddress
import socket
import threading
from typing import Protocol
from . import clock, control, protocol
from .faults import hits, lookup

MAX_LINE = 1 << 20
_PUSH_SEND_TIMEOUT = 2.0


class ServedWorld(Protocol):
    """What the server asks of the World it serves (api.World): the request and greeting records,
    the answer to a request, and the desktop for the stand-in platform's channel."""
    version: str
    faults: object
    desktop: object

    def _execute(self, req): ...

    def _record(self, conn: int, rid: str, method: str, args: list[str]): ...

    def _note_greeting(self, conn: int, line: str, kind: str | None, outcome: str) -> None: ...

    def _note_error(self, text: str) -> None: ...

    def _next_conn(self) -> int: ...

    def _notify(self) -> None: ...

    def push_event(self, kind: str, payload) -> int: ...


def check_loopback(host: str) -> None:
    """The agent listens on loopback addresses only."""
    try:
        infos = socket.getaddrinfo(host, None, proto=socket.IPPROTO_TCP)
    except socket.gaierror as e:
        raise ValueError(f"cannot resolve {host!r}: {e}") from None
    for info in infos:
        addr = info[4][0].split("%")[0]
        if not ipaddress.ip_address(addr).is_loopback:
            raise ValueError(f"{host!r} is not a loopback address; the agent binds loopback only")


class _Conn:
    def __init__(self, sock: socket.socket, number: int):
        self.sock = sock
        self.number = number
        self.kind: str | None = None
        self.wlock = threading.Lock()
        self.closed = False

    def send(self, data: bytes) -> bool:
        with self.wlock:
            return self._send_locked(data)

    def _send_locked(self, data: bytes) -> bool:
        if self.closed:
            return False
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            self.close()
            return False

    def close(self) -> None:
        if self.closed:
            return
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.sock.close()
        except OSError:
            pass


class AgentServer:
    def __init__(self, world: ServedWorld, host: str, port: int):
        check_loopback(host)
        self.world = world
        self.host = host
        self.port = port
        self._lock = threading.Lock()
        self._conns: set[_Conn] = set()
        self._push: list[_Conn] = []
        self._threads: list[threading.Thread] = []
        self._stopping = threading.Event()
        self._listener: socket.socket | None = None

    # --- life -----------------------------------------------------------------------

    def start(self) -> int:
        family = socket.AF_INET6 if ":" in self.host else socket.AF_INET
        ls = socket.socket(family, socket.SOCK_STREAM)
        try:
            ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            ls.bind((self.host, self.port))
            ls.listen(32)
        except OSError:
            ls.close()
            raise
        ls.settimeout(0.25)
        self._listener = ls
        self.port = ls.getsockname()[1]
        t = threading.Thread(target=self._accept_loop, name=f"practice-agent-{self.port}",
                             daemon=True)
        self._threads.append(t)
        t.start()
        return self.port

    def stop(self) -> None:
        with self._lock:
            self._stopping.set()
        if self._listener is not None:
            try:
                self._listener.shutdown(socket.SHUT_RDWR)   # wakes the accept at once
            except OSError:
                pass
            try:
                self._listener.close()
            except OSError:
                pass
        with self._lock:
            conns = list(self._conns)
            threads = list(self._threads)
        for c in conns:
            c.close()
        for t in threads:
            if t is not threading.current_thread():
                t.join(timeout=2.0)
        self.world._notify()

    # --- push -----------------------------------------------------------------------

    def broadcast(self, data: bytes) -> int:
        with self._lock:
            targets = list(self._push)
        return sum(1 for c in targets if c.send(data))

    def push_clients(self) -> int:
        with self._lock:
            return sum(1 for c in self._push if not c.closed)

    def drop_push(self) -> int:
        with self._lock:
            targets = list(self._push)
        for c in targets:
            c.close()
        return len(targets)

    # --- connections ----------------------------------------------------------------

    def _accept_loop(self) -> None:
        ls = self._listener
        while not self._stopping.is_set():
            try:
                sock, _ = ls.accept()
            except socket.timeout:
                continue
            except OSError:
                if self._stopping.is_set():
                    return
                self._stopping.wait(0.01)   # a passing accept error (aborted, no fds)
                continue
            sock.settimeout(None)
            conn = _Conn(sock, self.world._next_conn())
            t = threading.Thread(target=self._serve, args=(conn,), daemon=True,
                                 name=f"practice-agent-conn-{conn.number}")
            with self._lock:
                # Checked under the lock that stop() sets it under: no connection
                # slips in after stop() has closed the others.
                if self._stopping.is_set():
                    sock.close()
                    return
                self._conns.add(conn)
                self._threads = [x for x in self._threads if x.is_alive()]
                self._threads.append(t)
            t.start()

    def _serve(self, conn: _Conn) -> None:
        try:
            self._serve_conn(conn)
        except (OSError, ValueError):
            pass
        except Exception as e:  # a fault of the practice world itself: keep it visible
            self.world._note_error(f"connection {conn.number}: {type(e).__name__}: {e}")
        finally:
            conn.close()
            with self._lock:
                self._conns.discard(conn)
                if conn in self._push:
                    self._push.remove(conn)
            self.world._notify()

    def _serve_conn(self, conn: _Conn) -> None:
        f = conn.sock.makefile("rb")
        raw = f.readline(MAX_LINE)
        if not raw:
            return
        line = protocol.decode_line(raw).strip()
        parts = protocol.fields(line)
        kind = None
        if len(parts) == 2 and parts[0] == "HELLO" and parts[1] in (protocol.KIND_RPC,
                                                                     protocol.KIND_EVENTS):
            kind = parts[1]
        if len(parts) == 2 and parts[0] == "HELLO" and parts[1] == protocol.KIND_DESKTOP:
            # Windows' side of the machine, not the agent: the agent's faults do not apply to it.
            self.world.desktop.serve(conn, f, line)
            return
        if len(parts) == 2 and parts[0] == "HELLO" and parts[1] == control.KIND_CONTROL:
            # The world's own measuring channel: no part of the game, so no agent fault touches it.
            control.serve(self.world, self.world.version, conn, f, line)
            return
        faults = self.world.faults
        if kind is None or hits(faults.refuse_greeting, kind):
            self.world._note_greeting(conn.number, line, kind, "refused")
            conn.send((faults.refusal_line + "\n").encode("utf-8"))
            return
        if hits(faults.withhold_ready, kind):
            self.world._note_greeting(conn.number, line, kind, "withheld")
            self._drain(conn)
            return
        ready_delay = lookup(faults.ready_delay, kind)
        if ready_delay and self._stopping.wait(clock.real(float(ready_delay))):
            return
        self.world._note_greeting(conn.number, line, kind, "ready")
        conn.kind = kind
        ready = protocol.ready_line(kind, self.world.version)
        if kind == protocol.KIND_RPC:
            if conn.send(ready):
                self._requests(conn, f)
            return
        if faults.drop_push_after_ready:
            conn.send(ready)
            return
        conn.sock.settimeout(_PUSH_SEND_TIMEOUT)
        # Listed before READY goes out, under the write lock, so that no push made
        # meanwhile is lost and none overtakes READY.
        with conn.wlock:
            with self._lock:
                self._push.append(conn)
            ok = conn._send_locked(ready)
        self.world._notify()
        if ok:
            self._drain(conn)

    def _drain(self, conn: _Conn) -> None:
        """Read and drop whatever the client sends until it hangs up or we stop."""
        while not conn.closed and not self._stopping.is_set():
            try:
                if not conn.sock.recv(4096):
                    return
            except socket.timeout:
                continue

    def _requests(self, conn: _Conn, f) -> None:
        world = self.world
        while True:
            raw = f.readline(MAX_LINE)
            if not raw:
                return
            parsed = protocol.parse_request(protocol.decode_line(raw))
            if parsed is None:
                continue
            rid, method, args = parsed
            req = world._record(conn.number, rid, method, args)
            faults = world.faults
            if hits(faults.hang_up, method):
                return
            if hits(faults.silent, method):
                continue
            delay = lookup(faults.delay, method)
            if delay and self._stopping.wait(clock.real(float(delay))):
                return
            if conn.closed:
                return
            status, payload, pushes = world._execute(req)
            pre = lookup(faults.preamble, method) or []
            out = b"".join((p + "\n").encode("utf-8") for p in pre)
            if not conn.send(out + protocol.reply_line(rid, status, payload)):
                return
            for kind, text in pushes:
                world.push_event(kind, text)
