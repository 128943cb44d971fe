"""Agent requests and key events per tile of a fixed 60-tile walk.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_walk_route.py [--runs 3] [--speed 4.0]

A fresh script process walks a fixed route on the example map Brightwater against an in-process
practice world: from (48, 36) 30 tiles east to (78, 36), 10 south to (78, 46), 20 west to (58, 46),
one `goposition` per corner (60 tiles in all, open ground, no refused step). Counted in the world,
from the first walk's start to the last walk's end: every agent request (by command) and every key
event that reached the game (key downs and ups), each over the tiles walked. The fewer, the better:
the game's own walking speed (`--speed`, tiles a second) is the limit of the wall time.
"""

from __future__ import annotations

import argparse
import collections
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, REPO)

from practice_world import World  # noqa: E402
from practice_world.commands import keys as game_keys  # noqa: E402
from practice_world.maps import copy_example_map_data, enter_map, load_maps  # noqa: E402

PY = "/usr/bin/python3"
START = (48, 36)
ROUTE = [(78, 36), (78, 46), (58, 46)]
TILES = 60


def walk_once(speed: float) -> dict:
    w = World()
    host, port = w.start(port=0)
    try:
        with w.lock:
            game_keys.area(w.state).speed = speed
        enter_map(w, load_maps()[12], tile=START)
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "config.ini"), "w") as f:
                f.write(f"[agent]\nagent_host = {host}\nagent_port = {port}\n")
            copy_example_map_data(os.path.join(root, "scripts", "wall"))
            env = dict(os.environ)
            env["PYTHONPATH"] = os.environ.get("PYTHONPATH", os.path.join(REPO, "build", "python"))
            env["CORVEL_ROOT"] = root
            code = f"""
import json, sys, time, corvel
from corvel import agentlink, keyboard
assert agentlink.start()
agentlink.set_key_strategy("dispatch", True)
keyboard.set_delay(0, 0)
keyboard.keypress("e")
t = time.monotonic()
while corvel.current_position() == (0, 0) and time.monotonic() - t < 5:
    time.sleep(0.02)
print("MARK start", flush=True)
sys.stdin.readline()
t0 = time.monotonic()
ok = [corvel.goposition(x, y, timeout=120.0) for x, y in {ROUTE!r}]
wall = time.monotonic() - t0
print("MARK end " + json.dumps({{"ok": ok, "wall": wall, "at": list(corvel.current_position())}}), flush=True)
sys.stdin.readline()
agentlink.stop()
"""
            p = subprocess.Popen([PY, "-c", code], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
            try:
                _wait_mark(p, "MARK start")
                req0, key0 = len(w.requests), len(w.keys)
                p.stdin.write("\n")
                p.stdin.flush()
                end = json.loads(_wait_mark(p, "MARK end")[len("MARK end "):])
                reqs, keys = w.requests[req0:], w.keys[key0:]
                p.stdin.write("\n")
                p.stdin.flush()
                p.wait(timeout=30)
            finally:
                if p.poll() is None:
                    p.kill()
        by_command = collections.Counter(r.command for r in reqs)
        by_key = collections.Counter(chr(e.vk) if 32 < e.vk < 127 else str(e.vk) for e in keys)
        return {"ok": end["ok"], "at": end["at"], "wall": end["wall"], "requests": len(reqs),
                "keys": len(keys), "by_command": dict(by_command), "by_key": dict(by_key)}
    finally:
        w.stop()


def _wait_mark(p, mark: str) -> str:
    for line in p.stdout:
        if line.startswith(mark):
            return line.strip()
    raise SystemExit(f"the walk script ended early:\n{p.stderr.read()}")


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--speed", type=float, default=4.0)
    args = ap.parse_args()
    runs = [walk_once(args.speed) for _ in range(args.runs)]
    for i, r in enumerate(runs, 1):
        print(f"run {i}: arrived={all(r['ok'])} at={tuple(r['at'])} wall={r['wall']:.1f}s "
              f"requests={r['requests']} ({r['requests'] / TILES:.2f}/tile) "
              f"keys={r['keys']} ({r['keys'] / TILES:.2f}/tile)")
        top = sorted(r["by_command"].items(), key=lambda kv: -kv[1])[:6]
        print("        requests by command: " + ", ".join(f"{k} {v}" for k, v in top))
        print("        key events by key: " + ", ".join(f"{k} {v}" for k, v in sorted(r["by_key"].items())))
    print(f"median over {len(runs)} runs: "
          f"{statistics.median(r['requests'] for r in runs) / TILES:.2f} requests/tile, "
          f"{statistics.median(r['keys'] for r in runs) / TILES:.2f} key events/tile, "
          f"{statistics.median(r['wall'] for r in runs):.1f} s for {TILES} tiles "
          f"(the game walks {args.speed:g} tiles/s: {TILES / args.speed:.1f} s at best)")


if __name__ == "__main__":
    main()
