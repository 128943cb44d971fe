"""Waiting for a benchmark's child script to say it is ready, without ever letting its pipe fill."""

from __future__ import annotations

import queue
import threading
import time


def wait_for_line(child, wanted: str, timeout: float, who: str = "the script") -> None:
    """Reads `child`'s console until a line equal to `wanted`; then keeps its pipe flowing."""
    lines: queue.Queue = queue.Queue()

    def pump():
        for line in child.stdout:
            lines.put(line)
        lines.put(None)
    threading.Thread(target=pump, daemon=True).start()
    seen = []
    deadline = time.monotonic() + timeout
    while (left := deadline - time.monotonic()) > 0:
        try:
            line = lines.get(timeout=left)
        except queue.Empty:
            break
        if line is None:
            raise SystemExit(f"{who} ended before it was ready:\n" + "".join(seen[-20:]))
        if line.rstrip("\n") == wanted:
            return  # the pump goes on reading, so the script never blocks on a full pipe
        seen.append(line)
    raise SystemExit(f"no {wanted} line from {who} within {timeout:g} s:\n" + "".join(seen[-20:]))
