"""The practice world's control channel: what a benchmark or a person asks of a world that runs in
another process (`python3 -m practice_world --farm`). Nothing of the system uses it; the game has
no such thing.

A connection greeted `HELLO control` (answered `READY control <version>`) carries requests in the
agent's line protocol and token encoding; every answer is one JSON object:

| request | answer |
|---|---|
| `window` | the tally of the window since the last `window` (commands/tally.py); a new window starts |
| `tally` | the same figures, the window left running |

    from practice_world import control
    control.ask(("127.0.0.1", 48930), "window")   # {"kills": 12, "respawns": 11, ...}
"""

from __future__ import annotations

import json
import socket

from . import protocol
from .areas import WorldHandle
from .commands import tally

KIND_CONTROL = "control"

_COMMANDS = {"window": tally.window, "tally": tally.now}


def serve(world: WorldHandle, version: str, conn, f, greeting: str) -> None:
    """One control connection, on the agent server's connection thread."""
    if not conn.send(protocol.ready_line(KIND_CONTROL, version)):
        return
    while True:
        raw = f.readline(1 << 20)
        if not raw:
            return
        parsed = protocol.parse_request(protocol.decode_line(raw))
        if parsed is None:
            continue
        rid, method, _args = parsed
        fn = _COMMANDS.get(method)
        if fn is None:
            reply = protocol.reply_line(rid, protocol.STATUS_ERR, f"unknown method: {method}")
        else:
            reply = protocol.reply_line(rid, protocol.STATUS_OK, json.dumps(fn(world)))
        if not conn.send(reply):
            return


def ask(endpoint, method: str, timeout: float = 5.0) -> dict:
    """One control request on a fresh connection; raises OSError or ValueError when it fails."""
    with socket.create_connection(tuple(endpoint), timeout=timeout) as c:
        c.sendall(f"HELLO {KIND_CONTROL}\n".encode())
        f = c.makefile("rb")
        if not f.readline().startswith(f"READY {KIND_CONTROL}".encode()):
            raise ValueError("the world refused the control channel")
        c.sendall(protocol.request_line(1, method))
        _rid, status, payload = protocol.parse_reply(f.readline())
        if status != protocol.STATUS_OK:
            raise ValueError(f"{method}: {payload}")
        return json.loads(payload)
