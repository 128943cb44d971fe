"""Reaction time of the health thread: from an HP drop in the practice world to the red potion press.

    PYTHONPATH=build/python taskset -c 7 /usr/bin/python3 bench/bench_health_reaction.py [--drops 50]
        [--rounds 3] [--interval 1.0] [--cpu 7] [--world-cpu 7] [--modes r,memory] [--busy N]

A farm script (a fresh process, pinned with taskset to --cpu) starts a run against the practice world
(this process, pinned to --world-cpu) with character care on. Each drop: the character is healed to
full, the system is seen to read the full HP again, a random wait puts the drop at a random moment
of the read schedule, then the character loses HP below min_hp at once; the press is the first red
potion key the game receives after the drop.

Two modes, alternated round by round (each round a fresh script):
- "R poll": memory HP off (memory_hp = false); the R poll (regen_timeout = --interval) is the only eye.
- "memory HP": memory HP on, the mode a farm uses; the R poll still runs and calibrates it.

Reported per mode and round, median and worst:
- from the reading that shows the drop to the press: from the first reading after the drop that the
  system holds, an agent HP read (`playerhp`, stamped when the world read the HP) or an R reply. The
  game speaks the R reply at the key-down, but the query hands it over when its press has ended: the
  R key-up and the pause after it (UP_PAUSE) that every press keeps before the next key event. Goal:
  median <= 20 ms, worst <= 60 ms (both modes).
- in R-poll mode also from the R key-down: the reading above plus the R press itself.
- from the drop itself to the press. Goal in memory-HP mode: median <= 75 ms, worst <= 150 ms, at no
  more than 10 agent HP reads a second more than the one read a cycle (about 3.7 a second) of before.
  In R-poll mode it is the poll interval's matter and only reported.
- in memory-HP mode also the agent HP reads a second over the drops.

--busy N loads the script's core with N busy processes for the whole run (a busy computer: the R
reply arrives late, after drops the agent HP already shows, and must not cost memory HP its trust).

Every wait has a time-out: a script that does not start, a press that does not come or a reading
that is not taken ends the run with a message.
"""

import argparse
import bisect
import os
import random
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
from practice_world.commands import health as hw  # noqa: E402

PY = "/usr/bin/python3"
CYCLE = 0.25
DROP_TO = 3000
VK_R = 82
UP_PAUSE = 0.03  # the keyboard's pause after a key-up (its default; the script leaves it)
START_TIMEOUT = 60.0
PRESS_TIMEOUT = 10.0
GOALS = {"reading": (0.020, 0.060), "drop": (0.075, 0.150)}

SCRIPT = """
import os, time
import corvel
corvel.start()
corvel.enable_regen()
{learn}print("READY", flush=True)
deadline = time.monotonic() + {limit}
while not os.path.exists({done!r}) and time.monotonic() < deadline:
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
memory_hp = {memory}
"""


class HpReads:
    """The world's answers to the agent HP read, stamped when the world read the character's HP."""

    def __init__(self, world):
        self.world, self.times = world, []
        inner = world.commands["playerhp"]

        def stamped(ctx, args):
            out = inner(ctx, args)
            self.times.append(time.monotonic())  # under the world lock, like the key events
            return out
        world.commands["playerhp"] = stamped

    def first_after(self, t0):
        with self.world.lock:
            i = bisect.bisect_right(self.times, t0)
            return self.times[i] if i < len(self.times) else None


def first_r_after(world, t0):
    """(key-down, key-up) times of the first R press after t0; the key-up None while it is held."""
    with world.lock:
        keys = []
        for k in reversed(world.state.keys):  # the newest first, back to the drop
            if k.at <= t0:
                break
            if k.vk == VK_R:
                keys.append(k)
        keys.reverse()
    down = next((k.at for k in keys if k.down), None)
    if down is None:
        return None
    return down, next((k.at for k in keys if not k.down and k.at >= down), None)


def red_press_after(world, t0):
    # Only the presses new since the drop are looked at, every 2 ms: the world and the script share
    # this CPU, and a scan of the whole run's presses would take the script's time.
    with world.lock:
        presses = hw.area(world.state).presses
        start = len(presses)
    deadline = time.monotonic() + PRESS_TIMEOUT
    while time.monotonic() < deadline:
        with world.lock:
            for t, slot, _taken in presses[start:]:
                if slot == "red" and t > t0:
                    return t
            start = len(presses)
        time.sleep(0.002)
    raise SystemExit(f"no red potion press within {PRESS_TIMEOUT:g} s of a drop")


def wait_seen_full(world, reads, since, memory):
    """Until the system has read the restored HP: an R press (or, with memory HP, an agent read) after `since`."""
    deadline = time.monotonic() + PRESS_TIMEOUT
    while time.monotonic() < deadline:
        if (memory and reads.first_after(since) is not None) or first_r_after(world, since) is not None:
            return
        time.sleep(0.02)
    raise SystemExit("the system never read the restored HP")


def wait_memory_reads(reads):
    """Until the agent HP reads come (the read-safety gate lets them once the map has settled)."""
    since = time.monotonic()
    deadline = since + START_TIMEOUT
    while time.monotonic() < deadline:
        if reads.first_after(since) is not None:
            return
        time.sleep(0.05)
    raise SystemExit(f"no agent HP read within {START_TIMEOUT:g} s of the script's start")


def run_drops(mode, interval, drops, cpu):
    memory = mode == "memory"
    w = World()
    reads = HpReads(w)
    host, port = w.start(port=0)
    hw.configure(w, potion_cd=0.0, heal_hp=0)
    from_drop, from_reading, from_r_key = [], [], []
    limit = 120.0 + drops * (3.0 + interval)  # the script ends itself if this process never says done
    try:
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "config.ini"), "w") as f:
                f.write(SETTINGS.format(host=host, port=port, interval=interval, memory=str(memory).lower()))
            done = os.path.join(root, "done")
            env = dict(os.environ)
            env["PYTHONPATH"] = os.environ.get("PYTHONPATH", os.path.join(REPO, "build", "python"))
            env["CORVEL_ROOT"] = root
            # Memory reads wait for a known map that has settled: the script asks for its position.
            learn = "assert corvel.verify_position_readable()\n" if memory else ""
            script = SCRIPT.format(done=done, limit=limit, learn=learn)
            child = subprocess.Popen(["taskset", "-c", str(cpu), PY, "-c", script],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            try:
                wait_for_line(child, "READY", START_TIMEOUT, "the farm script")
                if memory:
                    wait_memory_reads(reads)
                time.sleep(3.0)  # memory HP earns its trust over the first R polls
                spread = CYCLE if memory else interval
                for _ in range(drops):
                    with w.lock:
                        w.state.player.hp = w.state.player.max_hp
                        restored = time.monotonic()
                    time.sleep(0.6)  # past the last press's spacing
                    wait_seen_full(w, reads, restored + 0.6, memory)
                    time.sleep(0.3 + random.uniform(0.0, spread))
                    with w.lock:
                        w.state.player.hp = DROP_TO
                        t0 = time.monotonic()
                    pressed = red_press_after(w, t0)
                    # When each source's reading was in the system's hands: an agent read at once;
                    # an R reply (spoken at the key-down) when its press has ended, the key-up and
                    # the pause after it that every press keeps.
                    r = first_r_after(w, t0)
                    in_hand = []
                    if r is not None and r[1] is not None:
                        in_hand.append(r[1] + UP_PAUSE)
                    if memory and (t := reads.first_after(t0)) is not None:
                        in_hand.append(t)
                    in_hand = [t for t in in_hand if t <= pressed]
                    if not in_hand:
                        raise SystemExit("a press came with no reading after the drop")
                    from_drop.append(pressed - t0)
                    from_reading.append(pressed - min(in_hand))
                    if r is not None and r[0] <= pressed:
                        from_r_key.append(pressed - r[0])
            finally:
                open(done, "w").close()
                try:
                    child.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait(10)
    finally:
        w.stop()
    # The agent HP reads a second over the drops (what the heal asks of the agent), from the first
    # read after the warm-up to the last.
    span = reads.times[-1] - reads.times[0] if len(reads.times) > 1 else 0.0
    rate = (len(reads.times) - 1) / span if span > 0 else 0.0
    return from_drop, from_reading, from_r_key, rate


def ms(values):
    return f"median {statistics.median(values) * 1000:6.1f} ms, worst {max(values) * 1000:6.1f} ms"


def verdict(values, goal):
    med, worst = goal
    ok = statistics.median(values) <= med and max(values) <= worst
    return ("met" if ok else "NOT met") + f" (goal median <= {med * 1000:g} ms, worst <= {worst * 1000:g} ms)"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--drops", type=int, default=50, help="drops per mode and round")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--interval", type=float, default=1.0, help="regen_timeout")
    ap.add_argument("--cpu", type=int, default=7)
    ap.add_argument("--world-cpu", type=int, default=7)
    ap.add_argument("--modes", default="r,memory")
    ap.add_argument("--busy", type=int, default=0, help="busy processes on the script's core")
    a = ap.parse_args()
    os.sched_setaffinity(0, {a.world_cpu})
    load = [subprocess.Popen(["taskset", "-c", str(a.cpu), PY, "-c", "while True: pass"]) for _ in range(a.busy)]
    try:
        run_rounds(a)
    finally:
        for p in load:
            p.kill()
            p.wait()


def run_rounds(a):
    modes = [m.strip() for m in a.modes.split(",") if m.strip()]
    names = {"r": "R poll", "memory": "memory HP"}
    every_goal = True
    for rnd in range(1, a.rounds + 1):
        for mode in modes:
            from_drop, from_reading, from_r_key, hp_reads = run_drops(mode, a.interval, a.drops, a.cpu)
            line = (f"round {rnd} {names[mode]:9s} ({len(from_drop)} drops): from the reading {ms(from_reading)} "
                    f"[{verdict(from_reading, GOALS['reading'])}]; from the drop {ms(from_drop)}")
            if mode == "r":
                line += f"; from the R key-down {ms(from_r_key)}"
            every_goal &= statistics.median(from_reading) <= GOALS["reading"][0] and \
                max(from_reading) <= GOALS["reading"][1]
            if mode == "memory":
                line += f" [{verdict(from_drop, GOALS['drop'])}]; agent HP reads {hp_reads:.1f} a second"
                every_goal &= statistics.median(from_drop) <= GOALS["drop"][0] and max(from_drop) <= GOALS["drop"][1]
            print(line, flush=True)
    print("every goal met in every round" if every_goal else "goals NOT all met")


if __name__ == "__main__":
    main()
