"""Run the practice agent standalone: python3 -m practice_world --port N [--host H] [--farm].

With --farm the character starts on the practice farm (commands/farm.py).

Lines typed on standard input are pushed as game speech; Ctrl-C stops.
"""

from __future__ import annotations

import argparse
import sys
import threading

from . import DEFAULT_HOST, DEFAULT_PORT, World


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(prog="python3 -m practice_world",
                                 description="Practice stand-in for the in-game agent.")
    ap.add_argument("--port", type=int, default=DEFAULT_PORT, help="0 picks a free port")
    ap.add_argument("--host", default=DEFAULT_HOST, help="a loopback address")
    ap.add_argument("--farm", action="store_true", help="start on the practice farm map")
    a = ap.parse_args(argv)
    try:
        w = World(a.host)
        ep = w.start(a.port)
    except (OSError, ValueError) as e:
        print(f"practice world: cannot listen on {a.host}:{a.port}: {e}", file=sys.stderr)
        return 1
    if a.farm:
        from .commands import farm
        farm.setup(w)
    print(f"practice world agent listening on {ep.host}:{ep.port}", flush=True)
    done = threading.Event()

    def speak_stdin():
        for line in sys.stdin:
            if line.strip():
                w.push_speech(line.rstrip("\r\n"))
    if sys.stdin is not None and sys.stdin.isatty():
        threading.Thread(target=speak_stdin, daemon=True).start()
    try:
        done.wait()
    except KeyboardInterrupt:
        pass
    finally:
        w.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
