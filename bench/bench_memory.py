"""Memory a started farm script keeps after planning on a 1500 x 1500 maze, measured from outside.

    PYTHONPATH=build/python taskset -c 2,3,4,5 /usr/bin/python3 bench/bench_memory.py [--plans 40] [--threads 4]

A fresh script process against an in-process practice world standing on the generated maze
(bench/maze_map.py): it calls `start`, loads the maze's walls the way a walk does (`load_mapwall`),
then plans `--plans` routes between fixed corridor tiles (`_find_path`, as a walking leg does) on its
main thread, then the same plans again on 2 .. `--threads` threads at once. Resident memory is read
from the script's own /proc/self/status: after start (idle), after loading the walls, after the
plans of each phase, and the highest reading a sampler saw while the threads planned.

Goals: the peak while `load_mapwall` loads the maze at most 1.3x the resident size after the load;
resident memory after the 40 single-thread plans under 40 MB; each extra planning thread
adds at most 5 MB (reading after the phase, against the single-thread reading) and at most 8 MB at
the highest reading while the threads plan.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
sys.path.insert(0, str(REPO))
sys.path.insert(0, str(HERE))

from maze_map import MAZE_ID, MAZE_NAME, write_maze  # noqa: E402
from practice_world import World  # noqa: E402

PY = "/usr/bin/python3"

SCRIPT = r"""
import json, sys, threading, time
import corvel
from corvel import navigation as nav

def status():
    out = {}
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(("VmRSS:", "VmHWM:")):
                k, v = line.split(":")
                out[k] = int(v.split()[0]) / 1024.0
    return out

def rss():
    return status()["VmRSS"]

def fresh_peak():
    # The peak (VmHWM) from now on is the coming phase's own: writing 5 to clear_refs sets it back to
    # the resident size (Linux 4.0 and later).
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False

def peak_of(phase, own):
    readings["peak during " + phase + ("" if own else " (since the start: clear_refs refused)")] = status()["VmHWM"]

cfg = json.loads(sys.argv[1])
pairs = cfg["pairs"]
readings = {}
corvel.start()
time.sleep(1.0)
readings["idle after start"] = rss()
peak_of("start", True)  # since the process began: the start is its first phase
own = fresh_peak()
nav.load_mapwall(cfg["wall_file"])
readings["walls loaded"] = rss()
peak_of("load_mapwall", own)

def plan_all(out):
    n = 0
    for (sx, sy), (tx, ty) in pairs:
        route = nav._find_path(sx, sy, tx, ty)
        n += bool(route)
    out.append(n)

done = []
own = fresh_peak()
plan_all(done)
readings["after %d plans, 1 thread" % len(pairs)] = rss()
peak_of("the plans on 1 thread", own)
routes = done[0]

for k in range(2, cfg["threads"] + 1):
    peak = [0.0]
    stop = threading.Event()
    def sample():
        while not stop.wait(0.01):
            peak[0] = max(peak[0], rss())
    sampler = threading.Thread(target=sample)
    sampler.start()
    outs = []
    own = fresh_peak()
    ts = [threading.Thread(target=plan_all, args=(outs,)) for _ in range(k)]
    for t in ts: t.start()
    for t in ts: t.join()
    stop.set()
    sampler.join()
    readings["after %d plans each, %d threads" % (len(pairs), k)] = rss()
    readings["highest while %d threads planned" % k] = peak[0]
    peak_of("the plans on %d threads" % k, own)
print("MEMORY " + json.dumps({"readings": readings, "routes": routes}))
corvel.stop()
"""


def pick_pairs(maze, n, seed=40):
    rng = random.Random(seed)
    tiles = maze.open_tiles()
    pairs = []
    while len(pairs) < n:
        a, b = rng.choice(tiles), rng.choice(tiles)
        if a != b and abs(a[0] - b[0]) + abs(a[1] - b[1]) >= 100:
            pairs.append((a, b))
    return pairs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plans", type=int, default=40)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--size", type=int, default=1500)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as root:
        maze = write_maze(Path(root) / "scripts" / "wall", size=a.size)
        pairs = pick_pairs(maze, a.plans)
        w = World()
        host, port = w.start(port=0)
        try:
            w.set_map(MAZE_ID, MAZE_NAME)
            w.set_player(tile=pairs[0][0])
            (Path(root) / "config.ini").write_text(f"[agent]\nagent_host = {host}\nagent_port = {port}\n")
            env = dict(os.environ)
            # The script runs in the root folder: a relative entry (PYTHONPATH=build/python) is read
            # from where the benchmark was started.
            paths = os.environ.get("PYTHONPATH", str(REPO / "build" / "python")).split(os.pathsep)
            env["PYTHONPATH"] = os.pathsep.join(str(Path(p).resolve()) for p in paths if p)
            env["CORVEL_ROOT"] = root
            cfg = {"pairs": pairs, "wall_file": maze.wall_file, "threads": a.threads}
            out = subprocess.run([PY, "-c", SCRIPT, json.dumps(cfg)], env=env, capture_output=True, text=True,
                                 timeout=1800, cwd=root)
        finally:
            w.stop()
    line = next((l for l in out.stdout.splitlines() if l.startswith("MEMORY ")), None)
    if line is None:
        raise SystemExit(f"the script failed:\n{out.stdout[-4000:]}\n{out.stderr[-4000:]}")
    result = json.loads(line[len("MEMORY "):])
    r = result["readings"]
    print(f"{a.size} x {a.size} maze, {a.plans} plans per thread, {result['routes']} of them with a route")
    for k, v in r.items():
        print(f"  {k:<40} {v:7.1f} MB")
    loaded, load_peak = r["walls loaded"], r["peak during load_mapwall"] if "peak during load_mapwall" in r else None
    if load_peak is None:
        print("peak during load_mapwall: not measured (this system refused to reset the peak)")
    else:
        ratio = load_peak / loaded
        print(f"load_mapwall: peak {load_peak:.1f} MB, {loaded:.1f} MB after the load, {ratio:.2f}x "
              f"(goal <= 1.3x: {'met' if ratio <= 1.3 else 'NOT met'})")
    one = r[f"after {a.plans} plans, 1 thread"]
    print(f"after {a.plans} plans: {one:.1f} MB (goal < 40 MB: {'met' if one < 40.0 else 'NOT met'})")
    for k in range(2, a.threads + 1):
        after = r[f"after {a.plans} plans each, {k} threads"]
        high = r[f"highest while {k} threads planned"]
        per, per_high = (after - one) / (k - 1), (high - one) / (k - 1)
        print(f"{k} threads: {per:+.1f} MB per extra thread after planning, {per_high:+.1f} MB "
              f"per extra thread at the highest reading while planning (goals <= 5 MB after: "
              f"{'met' if per <= 5.0 else 'NOT met'}, <= 8 MB while: {'met' if per_high <= 8.0 else 'NOT met'})")


if __name__ == "__main__":
    main()
