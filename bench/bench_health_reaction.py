"""Reaction time of the health thread: from an HP drop in the practice world to the red potion press.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_health_reaction.py [--drops 100] [--interval 1.0]
        [--cpu 3] [--world-cpu 4]

A farm script (a fresh process, pinned with taskset to --cpu) starts a run against the practice world
(this process, pinned to --world-cpu) with character care on. Each drop: the character is healed to
full, a random wait of up to one interval puts the drop at a random moment of the poll schedule, then
the character loses HP below min_hp at once; the reaction is the time until the game receives the
red potion key, over --drops drops.

Memory HP is switched off (memory_hp = false), so only the R poll (regen_timeout = --interval) sees the drop,
and the heal decision acts at the start of the next cycle: the interval a drop can go unseen is
regen_timeout + 0.25 s (the cycle's sleep).

Reported: the interval, the median and worst reaction, and the median and worst overhead
above the interval (reaction - interval; negative when the drop landed early in the interval).
Goal: median overhead <= 50 ms, worst of 100 <= 150 ms.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, REPO)

from practice_world import World  # noqa: E402
from practice_world.commands import health as hw  # noqa: E402

PY = "/usr/bin/python3"
CYCLE = 0.25
DROP_TO = 3000

SCRIPT = """
import os, time
import corvel
corvel.start()
corvel.enable_regen()
print("READY", flush=True)
while not os.path.exists({done!r}):
    corvel.timewait(0.2)
corvel.stop()
"""

SETTINGS = """[agent]
agent_host = {host}
agent_port = {port}

[general]
log_level = quiet

[health]
min_hp = 4000
min_mp = 100
regen_timeout = {interval}
hp_potion_cd = 0.2
mp_potion_cd = 0.2
emergency_heal_cd = 0.2
heal_retry = 0.2
heal_retry_critical = 0.2
memory_hp = false
"""


def red_press_after(world, t0, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for t, taken in hw.presses_of(world, "red"):
            if t > t0:
                return t
        time.sleep(0.002)
    raise SystemExit("no red potion press within 10 s of a drop")


def wait_seen_full(world, since, timeout=10.0):
    """Until the system has asked for the restored HP: an R press after `since`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with world.lock:
            if any(k.vk == 82 and k.down and k.at > since for k in world.state.keys):
                return
        time.sleep(0.005)
    raise SystemExit("the system never read the restored HP")


def run_drops(interval, drops, cpu):
    w = World()
    host, port = w.start(port=0)
    hw.configure(w, potion_cd=0.0, heal_hp=0)
    try:
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "config.ini"), "w") as f:
                f.write(SETTINGS.format(host=host, port=port, interval=interval))
            done = os.path.join(root, "done")
            env = dict(os.environ)
            env["PYTHONPATH"] = os.environ.get("PYTHONPATH", os.path.join(REPO, "build", "python"))
            env["CORVEL_ROOT"] = root
            child = subprocess.Popen(["taskset", "-c", str(cpu), PY, "-c", SCRIPT.format(done=done)], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            try:
                for line in child.stdout:  # the run's own console lines come first
                    if line.strip() == "READY":
                        break
                else:
                    raise SystemExit("the farm script did not start")
                threading.Thread(target=child.stdout.read, daemon=True).start()  # keep its pipe flowing
                time.sleep(2.0)
                reactions = []
                for _ in range(drops):
                    with w.lock:
                        w.state.player.hp = w.state.player.max_hp
                        restored = time.monotonic()
                    time.sleep(0.6)  # past the last press's spacing
                    wait_seen_full(w, restored + 0.6)
                    time.sleep(0.3 + random.uniform(0.0, interval))
                    with w.lock:
                        w.state.player.hp = DROP_TO
                        t0 = time.monotonic()
                    reactions.append(red_press_after(w, t0) - t0)
            finally:
                open(done, "w").close()
                child.wait(timeout=30)
    finally:
        w.stop()
    return reactions


def report(name, interval, reactions):
    over = [r - interval for r in reactions]
    print(f"{name:8s} interval {interval * 1000:7.1f} ms | reaction median {statistics.median(reactions) * 1000:7.1f}"
          f" worst {max(reactions) * 1000:7.1f} ms | overhead median {statistics.median(over) * 1000:7.1f}"
          f" worst {max(over) * 1000:7.1f} ms  ({len(reactions)} drops)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--drops", type=int, default=100)
    ap.add_argument("--interval", type=float, default=1.0, help="regen_timeout of the R-poll mode")
    ap.add_argument("--cpu", type=int, default=3)
    ap.add_argument("--world-cpu", type=int, default=4)
    a = ap.parse_args()
    os.sched_setaffinity(0, {a.world_cpu})
    report("R poll", a.interval + CYCLE, run_drops(a.interval, a.drops, a.cpu))


if __name__ == "__main__":
    main()
