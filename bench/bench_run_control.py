"""Run-control costs measured from outside, in fresh processes.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_run_control.py [--wait 60] [--imports 20]

1. Idle cost: a farm script that calls `start` against the practice world and then sits in
   `timewait(wait)`. Reported: the child's CPU seconds (user + system, from its own accounting after
   it exits) over the wall seconds of the wait. Goal: under 1 % of one core.
2. Import time: median wall time of `import corvel` over N fresh processes, against `python3 -c pass`
   in the same run (the difference is what the import costs). Goal: under 50 ms.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, REPO)

from practice_world import World  # noqa: E402

PY = "/usr/bin/python3"

IDLE_SCRIPT = """
import resource, sys, time
import corvel
corvel.start()
t0 = time.monotonic()
u0 = resource.getrusage(resource.RUSAGE_SELF)
corvel.timewait({wait})
u1 = resource.getrusage(resource.RUSAGE_SELF)
wall = time.monotonic() - t0
cpu = (u1.ru_utime - u0.ru_utime) + (u1.ru_stime - u0.ru_stime)
print("IDLE", cpu, wall)
corvel.stop()
"""


def child_env(root):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.environ.get("PYTHONPATH", os.path.join(REPO, "build", "python"))
    env["CORVEL_ROOT"] = root
    return env


def idle_cost(wait):
    w = World()
    host, port = w.start(port=0)
    try:
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "config.ini"), "w") as f:
                f.write(f"[agent]\nagent_host = {host}\nagent_port = {port}\n")
            out = subprocess.run([PY, "-c", IDLE_SCRIPT.format(wait=wait)], env=child_env(root),
                                 capture_output=True, text=True, timeout=wait + 120)
            line = next((l for l in out.stdout.splitlines() if l.startswith("IDLE ")), None)
            if line is None:
                raise SystemExit(f"idle script failed:\n{out.stdout}\n{out.stderr}")
            _, cpu, wall = line.split()
            return float(cpu), float(wall)
    finally:
        w.stop()


def median_run(args, env, n):
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        subprocess.run(args, env=env, check=True, capture_output=True)
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def import_time(n):
    with tempfile.TemporaryDirectory() as root:
        open(os.path.join(root, "config.ini"), "w").close()
        env = child_env(root)
        base = median_run([PY, "-c", "pass"], env, n)
        imp = median_run([PY, "-c", "import corvel"], env, n)
        return base, imp


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wait", type=float, default=60.0)
    ap.add_argument("--imports", type=int, default=20)
    a = ap.parse_args()
    cpu, wall = idle_cost(a.wait)
    share = 100.0 * cpu / wall
    print(f"idle after start: {cpu:.3f} CPU s over {wall:.1f} s = {share:.2f} % of one core "
          f"(goal < 1 %: {'met' if share < 1.0 else 'NOT met'})")
    base, imp = import_time(a.imports)
    cost = (imp - base) * 1000.0
    print(f"import corvel: median {imp * 1000:.1f} ms vs python3 -c pass {base * 1000:.1f} ms -> "
          f"{cost:.1f} ms (goal < 50 ms: {'met' if cost < 50.0 else 'NOT met'})")


if __name__ == "__main__":
    main()
