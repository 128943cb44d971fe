"""A request channel to the practice world, opened as the system's agent link opens one: tests of the
world's own rules talk to it through this, with no engine between.

    a = AgentChannel(world)
    a.call("mobsnap")          # the reply's payload; any status but OK fails the test
    a.press(72)                # a key-down and its key-up
    a.close()
"""

from __future__ import annotations

import socket

from practice_world import protocol


class AgentChannel:
    def __init__(self, world):
        self.sock = socket.create_connection(world.endpoint, timeout=3.0)
        self.f = self.sock.makefile("rb")
        self.sock.sendall(b"HELLO rpc\n")
        assert self.f.readline().startswith(b"READY rpc")
        self.n = 0

    def call(self, method: str, *args) -> str:
        self.n += 1
        self.sock.sendall(protocol.request_line(self.n, method, *map(str, args)))
        rid, status, payload = protocol.parse_reply(self.f.readline())
        assert (rid, status) == (str(self.n), "OK"), (method, status, payload)
        return payload or ""

    def press(self, vk: int) -> None:
        self.call("key", vk, 1, 0, 0)
        self.call("key", vk, 0, 0, 0)

    def close(self) -> None:
        self.sock.close()
