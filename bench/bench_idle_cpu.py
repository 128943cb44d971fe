"""Idle CPU of a started script, with every monitor that start() brings up running.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_idle_cpu.py [--cpu 3] [--settle 3] [--wait 30] [--runs 3]

The practice world runs in this process; the farm script runs in a fresh process pinned to one CPU
with `taskset`. The script calls `corvel.start()` and idles in `timewait`. After `--settle` seconds
(start's own work is not idle cost) the script process's CPU time (user + system of every thread,
from /proc/<pid>/stat) is sampled over `--wait` wall seconds. Reported per run: CPU seconds per wall
second as a share of one core, and the desktop round trips per second the stand-in platform made in
that window (the practice desktop counts every request it answers). Goal: under 1 % of one core.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, REPO)

from practice_world import World  # noqa: E402
from child_console import wait_for_line  # noqa: E402

PY = "/usr/bin/python3"
CLK_TCK = os.sysconf("SC_CLK_TCK")
START_TIMEOUT = 60.0

IDLE_SCRIPT = """
import corvel
corvel.start()
print("STARTED", flush=True)
corvel.timewait({idle})
corvel.stop()
"""


def cpu_seconds(pid):
    """User + system CPU seconds of every thread of `pid` so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime (fields 14 and 15)


def child_env(root):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.environ.get("PYTHONPATH", os.path.join(REPO, "build", "python"))
    env["CORVEL_ROOT"] = root
    return env


def one_run(cpu, settle, wait):
    w = World()
    host, port = w.start(port=0)
    try:
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "config.ini"), "w") as f:
                f.write(f"[agent]\nagent_host = {host}\nagent_port = {port}\n")
            idle = settle + wait + 30
            p = subprocess.Popen(["taskset", "-c", str(cpu), PY, "-c", IDLE_SCRIPT.format(idle=idle)],
                                 env=child_env(root), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            try:
                wait_for_line(p, "STARTED", START_TIMEOUT, "the idle script")
                time.sleep(settle)
                asked0 = len(w.desktop.requests)
                c0, t0 = cpu_seconds(p.pid), time.monotonic()
                time.sleep(wait)
                c1, t1 = cpu_seconds(p.pid), time.monotonic()
                asked1 = len(w.desktop.requests)
            finally:
                p.kill()
                p.wait(10)
            wall = t1 - t0
            return (c1 - c0) / wall, (asked1 - asked0) / wall
    finally:
        w.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpu", type=int, default=min(3, os.cpu_count() - 1))
    ap.add_argument("--settle", type=float, default=3.0)
    ap.add_argument("--wait", type=float, default=30.0)
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    if shutil.which("taskset") is None:
        raise SystemExit("taskset is needed (util-linux)")
    shares, trips = [], []
    for i in range(a.runs):
        share, per_s = one_run(a.cpu, a.settle, a.wait)
        shares.append(100.0 * share)
        trips.append(per_s)
        print(f"run {i + 1}: {100.0 * share:.2f} % of one core, {per_s:.1f} desktop round trips/s")
    med = statistics.median(shares)
    print(f"idle after start (median of {a.runs}, pinned to CPU {a.cpu}): {med:.2f} % of one core, "
          f"{statistics.median(trips):.1f} desktop round trips/s (goal < 1 %: {'met' if med < 1.0 else 'NOT met'})")


if __name__ == "__main__":
    main()
