"""A long farm of the practice farm map on a fresh root, measured window by window.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_farm.py [--minutes 30] [--window 5]
        [--cpu 3] [--world-cpu 4] [--spawn-clock]

The practice world runs in this process (pinned to --world-cpu) with the character on its farm map,
Old Quarry (with --spawn-clock on the farm's own spawn clock: species periods with spread, roaming
monsters, scans that now and then miss one, a boss with a life of its own). The example farm script,
examples/scripts/farm.py, runs in a fresh process pinned with `taskset` to --cpu, on a fresh root
folder: examples/config.ini aimed at this world and the example map data, with no learned file. The first window opens when the script says it starts farming.

Reported per window: kills of spawn-point monsters, the world's respawns in that window (monsters
that stood again, i.e. what a farm could have fought), red potions drunk, the lowest HP, the distinct
tiles the character stood on (sampled every 0.25 s), the spawn zones it stood in, agent requests a
second, the script process's RSS and thread count (peak of one-second samples), and the threads it created a
minute (by name below the table).

Goals, printed with the figures:
- every window after the first: kills >= 70 % of the respawns in it, and at least one kill;
- the last window's kills >= 80 % of the second window's;
- HP never 0 in a window that began with red potions left;
- RSS grows < 5 MB from the end of the second window to the end of the last;
- threads flat: the last window's peak is no higher than the second window's;
- at most one thread created a minute in every window after the first (thread ids new to
  /proc/<pid>/task, listed every 0.05 s: a thread that lives less than that can be missed);
- at most 40 wake-ups a second and 0.8 % of a core in every window after the first. Wake-ups are the
  growth of the threads' voluntary context switches (each a sleep or a wait the thread later wakes
  from), read from /proc/<pid>/task/*/status; the CPU is the process's own user and system time. A
  table per window gives both by thread name.

Away from the farm (`--time-scale`, `--potions`, `--die-every`, `--trips`): minutes and windows are
then the game's minutes; `--time-scale K` runs the world and the script K times faster together (the
suites' CORVEL_TEST_TIME_SCALE, tests/py/conftest.py), and wake-ups and CPU are per real second. The
world's own record (farm_journeys.py: map, tile and life every world tick, the late menu answers it
queued, its deaths) cuts the run into journeys away from the farm map: a trip when the character left
alive, a death when it died first; a journey ends when it stands on the farm map alive again. Reported
per journey: its time; the game's own waits it had to make, the tiles it walked at the world's walking
speed plus the late menu answers queued during it; and the first kill after it began and after it was
back. Goals: every journey back, each trip within 1.5x its waits, >= 80 % of the run farming (on the
farm map and alive), at least `--trips` trips and `--deaths` deaths. A death the world's own
`--die-every` timer made is no miss of the heal goal.

`--layout far` farms the practice world's far farm (layouts.py, as `python3 -m practice_world --layout
far`): the second Reed Marsh, two maps from the city; LAYOUT_SETTINGS gives the example's settings
for it. Faults (farm_faults.py), on the game's clock from the first window: `--die-in-city` kills the
character once in the city while a panel of the errands is open; `--game-kill-every M` and
`--reader-kill-at M` run the stand-in client and reader as real programs and kill them (SIGKILL);
`--renamed-row-at M` renames the respawn menu's city row and kills the character, a respawn that
cannot take; `--fault-every M` injects one fault every M game minutes, the kinds of `--fault-kinds`
in turn (the game and the reader killed, the agent away 45 and 180 game s while the client runs, the
desktop and the agent unreadable for 4 game s, the root folder's disk full for a game minute: the
root then stands on a small tmpfs of its own, so the bench runs as root). Reported per fault: when injected, the first line
that reached the reader after it, when the farm came back (the next kill); at the end the keys still
down, the longest real keystroke held at the operating system, the lines lost and the last lines
spoken. Goals: each fault it can come back from came back, the renamed row's death said "The respawn
did not take; the character is still dead." and the run stopped cleanly, no key left down, no line
lost; after a full disk no learned file torn and the session log going on with its note of the lines
lost.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, REPO)

from practice_world import World, clock, layouts  # noqa: E402
from practice_world.commands import death, farm, health, keys, tally  # noqa: E402
import farm_faults  # noqa: E402
import farm_journeys  # noqa: E402

PY = "/usr/bin/python3"
EXAMPLES = os.path.join(REPO, "examples")
LEARNED = (".learn.json", ".hotspots.json", ".spawns.json", ".collmap", ".broken")
FARMING = re.compile(r"^farming '.*'.* for ")  # "farming 'Quarry' (map 102) for 30 minutes"
# What examples/config.ini needs to farm a layout's farm: its name and id and the way out of it to the city
# (the tile inside its gate and the direction through it), as for Old Quarry in the example.
LAYOUT_SETTINGS = {
    "near": [],
    "far": ["farm_map = Reed Marsh", "farm_map_id = 103", "city_exit_x = 3", "city_exit_y = 12", "city_exit_dir = left"],
}


def fresh_root(parent, host, port, script=None, settings=()):
    """examples/ without anything a run learned, its settings aimed at this world; `script` (a farm script
    of the caller's) goes in scripts/ beside the example's, and each "key=value" of `settings` replaces
    that setting's line (or is added at the end)."""
    root = os.path.join(parent, "root")
    wall = os.path.join(root, "scripts", "wall")
    os.makedirs(wall)
    src = os.path.join(EXAMPLES, "scripts", "wall")
    for name in os.listdir(src):
        if not name.endswith(LEARNED):
            shutil.copy(os.path.join(src, name), wall)
    for name in os.listdir(os.path.join(EXAMPLES, "scripts")):   # farm.py and the scripts it runs (mortal.py)
        if name.endswith(".py"):
            shutil.copy(os.path.join(EXAMPLES, "scripts", name), os.path.join(root, "scripts"))
    with open(os.path.join(EXAMPLES, "config.ini"), encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"(?m)^agent_host *=.*$", f"agent_host = {host}", text)
    text = re.sub(r"(?m)^agent_port *=.*$", f"agent_port = {port}", text)
    for setting in settings:
        key, _, value = setting.partition("=")
        key, line = key.strip(), f"{key.strip()} = {value.strip()}"
        text, n = re.subn(rf"(?m)^{re.escape(key)} *=.*$", lambda _m: line, text)
        if not n:
            text = text.rstrip("\n") + "\n" + line + "\n"
    if script:
        shutil.copy(script, os.path.join(root, "scripts"))
    with open(os.path.join(root, "config.ini"), "w", encoding="utf-8") as f:
        f.write(text)
    return root


def proc_status(pid):
    """(RSS in MB, threads) of a live process."""
    rss = threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) / 1024.0
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, threads


TASK_POLL = 0.05


def task_ids(pid):
    return [int(t) for t in os.listdir(f"/proc/{pid}/task")]


def thread_name(pid, tid):
    try:
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"  # ended before its name was read


def thread_counters(pid):
    """{tid: (name, voluntary switches, involuntary switches, CPU ticks)} of the live threads.

    A voluntary switch is a thread going to sleep (a wait, a sleep, a blocking read), so each is one
    wake-up later: the wake-ups of a thread are the growth of its voluntary count."""
    out = {}
    for tid in task_ids(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                vol = invol = 0
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        vol = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        invol = int(line.split()[1])
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[tid] = (thread_name(pid, tid), vol, invol, int(fields[11]) + int(fields[12]))
        except (OSError, IndexError, ValueError):
            continue  # ended while it was read
    return out


def process_ticks(pid):
    """CPU ticks (user + system) of the whole process, ended threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def thread_table(before, after, seconds):
    """Per thread name: wake-ups a second, involuntary switches a second, % of a core; over a window."""
    hz = os.sysconf("SC_CLK_TCK")
    rows = {}
    for tid, (name, vol, invol, ticks) in after.items():
        _, vol0, invol0, ticks0 = before.get(tid, (name, 0, 0, 0))
        r = rows.setdefault(name, [0, 0.0, 0.0, 0.0])
        r[0] += 1
        r[1] += (vol - vol0) / seconds
        r[2] += (invol - invol0) / seconds
        r[3] += 100.0 * (ticks - ticks0) / hz / seconds
    return dict(sorted(rows.items(), key=lambda kv: -kv[1][1]))


def zone_boxes(farm_map):
    with open(os.path.join(EXAMPLES, "scripts", "wall", "spawn_zones.json"), encoding="utf-8") as f:
        zones = json.load(f)[str(farm_map)]
    return [(z["type"], z["x1"], z["x2"], z["y1"], z["y2"]) for z in zones]


class Sampler:
    """Tiles stood on and the script's threads, sampled in the background; cut into windows."""

    def __init__(self, world, pid, farm_map):
        self.world, self.pid, self.farm_map = world, pid, farm_map
        self.lock = threading.Lock()
        self.tiles, self.peak_threads = set(), 0
        self.known_tids = set(task_ids(pid))
        self.created = {}  # thread name -> threads of that name first seen in this window
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        self.task_thread = threading.Thread(target=self._watch_tasks, daemon=True)
        self.task_thread.start()

    def _watch_tasks(self):
        while not self.done.wait(TASK_POLL):
            try:
                tids = task_ids(self.pid)
            except OSError:
                continue
            new = [t for t in tids if t not in self.known_tids]
            self.known_tids.update(new)
            names = [thread_name(self.pid, t) for t in new]
            with self.lock:
                for name in names:
                    self.created[name] = self.created.get(name, 0) + 1

    def _run(self):
        last_proc = 0.0
        while not self.done.wait(0.25):
            with self.world.lock:
                tile = tuple(self.world.state.player.tile)
                on_farm = self.world.state.map_id == self.farm_map
            now = time.monotonic()
            threads = None
            if now - last_proc >= 1.0:
                last_proc = now
                try:
                    threads = proc_status(self.pid)[1]
                except OSError:
                    pass
            with self.lock:
                if on_farm:
                    self.tiles.add(tile)
                if threads is not None:
                    self.peak_threads = max(self.peak_threads, threads)

    def cut(self):
        with self.lock:
            out = (self.tiles, self.peak_threads, self.created)
            self.tiles, self.peak_threads, self.created = set(), 0, {}
            return out


def zones_of(tiles, boxes):
    return sorted({kind for kind, x1, x2, y1, y2 in boxes for x, y in tiles if x1 <= x <= x2 and y1 <= y <= y2})


AWAY_SETTLE = 180.0   # game seconds a journey the last window ends in is given to come back


def on_farm_alive(w, farm_map):
    with w.lock:
        s = w.state
        return s.map_id == farm_map and not death.is_dead(s) and s.player.hp > 0


def away_setup(w, potions, die_every, damage=None):
    """The city that trades, the bag's potions and the deaths, as `python3 -m practice_world --farm
    [--potions N] [--die-every S] [--damage HP]` (and so ./run.sh) sets them up."""
    from practice_world.__main__ import deadly, town
    town(w, False, potions)
    deadly(w, die_every, damage)


def farm_run(minutes, window, cpu, keep, scale=1.0, potions=None, die_every=None, script=None, settings=(),
             damage=None, follow=False, spawn_clock=False, layout="near", plan=(), die_in_city=False,
             world_cpu=None):
    """(window rows, (share farming, journeys), the faults' goals, the unrecoverable fault's game time)."""
    clock.set_scale(scale)
    w = World()
    host, port = w.start(port=0)
    d = layouts.apply(w, layout, start="farm", spawn_clock=spawn_clock)
    farm_map = farm.data(d.get("farm", "near"))["map_id"]
    away_setup(w, potions, die_every, damage)
    boxes = zone_boxes(farm_map)
    parent = tempfile.mkdtemp(prefix="bench_farm_")
    rows, away = [], (0.0, [])
    programs = faults = disk = None
    fault_goals, unrecoverable = [], None
    try:
        settings = LAYOUT_SETTINGS[layout] + list(settings)
        if any(kind in ("game", "reader") for _, kind in plan):
            programs = farm_faults.RealPrograms(w, host, port, parent)
            settings = programs.settings() + settings
            programs.start(cpu if world_cpu is None else world_cpu)
        if any(kind == "disk" for _, kind in plan):   # the root on a disk of its own, to fill
            disk = farm_faults.SmallDisk(os.path.join(parent, "root"))
        root = fresh_root(parent, host, port, script, settings)
        env = dict(os.environ)
        env["PYTHONPATH"] = os.environ.get("PYTHONPATH", os.path.join(REPO, "build", "python"))
        env["CORVEL_ROOT"] = root
        if scale != 1.0:
            env["CORVEL_TEST_TIME_SCALE"] = f"{scale:g}"
        # The script farms a little past the last window, so every window is a farming one, and long
        # enough after it to bring back a journey the last window ends in.
        farm_minutes = minutes + (AWAY_SETTLE / 60.0 + 0.5 if follow else min(1.0, window / 2))
        log_path = os.path.join(parent, "farm.log")
        log = open(log_path, "w", encoding="utf-8")
        child = subprocess.Popen(["taskset", "-c", str(cpu), PY,
                                  os.path.join(root, "scripts", os.path.basename(script or "farm.py")),
                                  # the script counts its minutes on its own clock, time.monotonic: real ones
                                  f"{farm_minutes / scale:g}"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        try:
            started = threading.Event()

            def pump():
                for line in child.stdout:
                    log.write(line)
                    log.flush()
                    if FARMING.match(line):
                        started.set()
            threading.Thread(target=pump, daemon=True).start()
            if not started.wait(max(20.0, 120.0 / scale)):
                raise SystemExit(f"the farm script did not start farming; its console: {log_path}")
            sampler = Sampler(w, child.pid, farm_map)
            record = farm_journeys.Record(w, farm_map)
            game0 = clock.now()
            faults = farm_faults.Faults(w, farm_map, game0, plan, programs, die_in_city, disk)
            tally.window(w)
            sampler.cut()
            requests0 = len(w.requests)
            t0 = time.monotonic()
            counters0, ticks0, at0 = thread_counters(child.pid), process_ticks(child.pid), t0
            n = max(1, round(minutes / window))
            for i in range(n):
                with w.lock:
                    red_at_start = health.area(w.state).red_stock
                end = t0 + (i + 1) * window * 60.0 / scale
                while (left := end - time.monotonic()) > 0 and child.poll() is None:
                    time.sleep(min(left, 1.0))
                if child.poll() is not None:   # what it farmed until then is still measured
                    print(f"the farm script ended early (exit {child.returncode}) in window {i + 1}; "
                          f"its console: {log_path}", flush=True)
                    break
                fig = tally.window(w)
                tiles, peak_threads, created = sampler.cut()
                requests1 = len(w.requests)
                rss, _ = proc_status(child.pid)
                counters1, ticks1, at1 = thread_counters(child.pid), process_ticks(child.pid), time.monotonic()
                table = thread_table(counters0, counters1, at1 - at0)
                cpu_pct = 100.0 * (ticks1 - ticks0) / os.sysconf("SC_CLK_TCK") / (at1 - at0)
                counters0, ticks0, at0 = counters1, ticks1, at1
                rows.append({
                    "game_start": fig["start"], "game_end": fig["end"],
                    "kills": fig["kills"], "respawns": fig["respawns"], "red": fig["red_potions"],
                    "lowest_hp": fig["lowest_hp"], "red_at_start": red_at_start, "tiles": len(tiles),
                    "zones": zones_of(tiles, boxes), "req_per_s": (requests1 - requests0) / (fig["end"] - fig["start"]),
                    "rss": rss, "threads": peak_threads,
                    "created_per_min": sum(created.values()) / window, "created": created,
                    "wakeups": sum(r[1] for r in table.values()), "cpu_pct": cpu_pct, "table": table,
                })
                requests0 = requests1
                print_row(i + 1, rows[-1], window, flush=True)
            sampler.done.set()
            with w.lock:
                speed = keys.area(w.state).speed
            game1 = clock.now()
            # A journey the last window ends in is followed until it is back (the script farms on).
            settle = time.monotonic() + AWAY_SETTLE / scale
            while time.monotonic() < settle and child.poll() is None and not on_farm_alive(w, farm_map):
                time.sleep(0.05)
            rec_rows, answers, deaths, kills, menus, blocked = record.stop()
            away = farm_journeys.cut(rec_rows, farm_map, game0, game1, speed, answers, kills,
                                     menus, blocked, until=clock.now())
            if keep:   # the world's record, to cut again
                with open(os.path.join(parent, "record.json"), "w", encoding="utf-8") as f:
                    json.dump({"start": game0, "end": game1, "speed": speed, "rows": rec_rows, "answers": answers,
                               "deaths": deaths, "kills": kills, "menus": menus}, f)
            # A death the bench made (a fault) is no miss of the heal goal, as the world's timer's is not.
            made = [ev["at"] for ev in faults.events if ev["kind"] in ("city death", "renamed row")]
            deaths = [(t, planned or any(abs(t - m) < 1.0 for m in made)) for t, planned in deaths]
            for r in rows:
                r["planned_deaths"], r["other_deaths"] = farm_journeys.deaths_in(deaths, r["game_start"],
                                                                                 r["game_end"])
        finally:
            try:
                child.wait(timeout=max(90.0, window * 60.0 / scale, (farm_minutes - minutes) * 60.0 / scale + 60.0))
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait(10)
            log.close()
            if faults is not None:   # judged once the script is down: the keys it left, its last words
                faults.stop()
                fault_goals = faults.report(child.returncode)
                unrecoverable = faults.unrecoverable_at()
                city_death = faults.city_death_at()
                if city_death is not None:
                    fault_goals.append(city_death_goal(away, city_death))
    finally:
        if programs is not None:
            programs.close()
        w.stop()
        if keep:
            if disk is not None:   # the small disk goes with the run: its root is copied out first
                shutil.copytree(disk.folder, os.path.join(parent, "root-kept"), ignore=shutil.ignore_patterns("filler.bin"))
            print(f"root and console kept in {parent}")
        if disk is not None:
            disk.close()
        if not keep:
            shutil.rmtree(parent, ignore_errors=True)
    return rows, away, fault_goals, unrecoverable


def city_death_goal(away, at):
    j = next((j for j in away[1] if j["start"] <= at <= j["end"]), None)
    return ("the death in the city during the errands back on the farm", bool(j and j["back"]),
            "no journey holds it" if j is None else f"{j['kind']}, {j['seconds']:.1f} game s")


HEADER = ("window", "kills", "respawns", "potions", "lowest HP", "tiles", "zones", "req/s", "RSS MB", "threads",
          "threads created/min", "wake-ups/s", "% of a core")


def print_row(i, r, window, flush=False):
    span = f"{(i - 1) * window:g}-{i * window:g} min"
    cells = (span, r["kills"], r["respawns"], r["red"], r["lowest_hp"], r["tiles"], "+".join(r["zones"]) or "-",
             f"{r['req_per_s']:.1f}", f"{r['rss']:.1f}", r["threads"], f"{r['created_per_min']:.1f}",
             f"{r['wakeups']:.1f}", f"{r['cpu_pct']:.2f}")
    print("| " + " | ".join(str(c) for c in cells) + " |", flush=flush)


def goals(rows, scale=1.0):
    """(text, met) of every goal."""
    out = []
    later = rows[1:]
    short = [i + 2 for i, r in enumerate(later) if r["kills"] == 0 or r["kills"] < 0.7 * r["respawns"]]
    out.append(("kills >= 70 % of the respawns (and > 0) in every window after the first",
                bool(later) and not short, f"short in window(s) {short}" if short else ""))
    if len(rows) >= 2:
        second, last = rows[1]["kills"], rows[-1]["kills"]
        out.append(("last window's kills >= 80 % of the second's", last >= 0.8 * second and second > 0,
                    f"{last} against {second}"))
        grow = rows[-1]["rss"] - rows[1]["rss"]
        out.append(("RSS grows < 5 MB from the second window to the last", grow < 5.0, f"{grow:+.1f} MB"))
        out.append(("threads flat", rows[-1]["threads"] <= rows[1]["threads"],
                    f"{rows[1]['threads']} -> {rows[-1]['threads']}"))
        worst = max(r["created_per_min"] for r in later)
        out.append(("<= 1 thread created a minute in every window after the first", worst <= 1.0,
                    f"at most {worst:.1f} a minute"))
        # On the sped-up clock the engine does a game second's work in 1/scale of a real one: judged per
        # game second, the table's per-real-second figures divided by the scale.
        busy = [i + 2 for i, r in enumerate(later) if r["wakeups"] / scale > 40.0 or r["cpu_pct"] / scale > 0.8]
        per = "" if scale == 1.0 else f", per game second at scale {scale:g}"
        top = max(later, key=lambda r: r["wakeups"]) if later else None
        out.append((f"<= 40 wake-ups a second and <= 0.8 % of a core in every window after the first{per}", not busy,
                    (f"over in window(s) {busy}" if busy else "") +
                    (f"; at most {top['wakeups'] / scale:.1f} wake-ups/s, "
                     f"{max(r['cpu_pct'] for r in later) / scale:.2f} % of a core" if top else "")))
    # A death the world's own timer or the bench's faults made is no miss of the heal.
    dead = [i + 1 for i, r in enumerate(rows) if r["red_at_start"] > 0 and
            (r.get("other_deaths", 0) > 0 or (r["lowest_hp"] <= 0 and not r.get("planned_deaths", 0)))]
    out.append(("HP never 0 while potions last (the world's planned deaths aside)", not dead,
                f"HP 0 in window(s) {dead}" if dead else ""))
    return out


def seconds(x):
    return "-" if x is None else f"{x:.1f}"


def away_goals(away, trips_wanted, deaths_wanted=0, unrecoverable=None):
    """`unrecoverable`: the game time of a fault the farm cannot come back from; a journey that begins
    there is none that must be back."""
    share, js = away
    print(f"share of the run farming (on the farm map, alive): {100.0 * share:.1f} %")
    print("| journey | kind | left at (game min) | maps | time (game s) | standing still (s) | tiles walked | "
          "shortest walk (tiles) | "
          "late menu answers (s) | game's waits, walked / shortest (s) | time / waits, walked / shortest | back | "
          "first kill after it began (s) | first kill after back (s) | last kill before to first after (s) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for i, j in enumerate(js):
        ratio = f"{j['seconds'] / j['waits']:.2f}" if j["waits"] > 0 else "-"
        need = j["needed_waits"]
        ratio_need = f"{j['seconds'] / need:.2f}" if need else "-"
        print(f"| {i + 1} | {j['kind']} | {j['at'] / 60.0:.1f} | {'>'.join(str(m) for m in j['maps'])} | "
              f"{j['seconds']:.1f} | {j['standing']:.1f} | {j['tiles']:.0f} | {'-' if j['needed_tiles'] is None else j['needed_tiles']} | "
              f"{j['answers']:.1f} | {j['waits']:.1f} / {seconds(need)} | {ratio} / {ratio_need} | "
              f"{'yes' if j['back'] else 'NO'} | {seconds(j['first_kill'])} | {seconds(j['kill_after_back'])} | "
              f"{seconds(j['kill_gap'])} |")
    trips = [j for j in js if j["kind"].startswith("trip")]   # a trip that died on the way is one made
    due = [j for j in js if unrecoverable is None or j["start"] < unrecoverable]
    out = [("every journey back on the farm" + ("" if len(due) == len(js) else
                                                " (the one the unrecoverable fault began aside)"),
            all(j["back"] for j in due), f"{sum(j['back'] for j in due)} of {len(due)}"),
           (">= 80 % of the run farming", share >= 0.8, f"{100.0 * share:.1f} %")]
    if trips_wanted:
        out.append((f"at least {trips_wanted} trips", len(trips) >= trips_wanted, f"{len(trips)} made"))
    if deaths_wanted:
        died = [j for j in js if "death" in j["kind"] or "died" in j["kind"]]
        out.append((f"at least {deaths_wanted} deaths", len(died) >= deaths_wanted, f"{len(died)} died"))
    if trips:
        slow = [i + 1 for i, j in enumerate(js) if j["kind"] == "trip" and not (j["waits"] > 0
                and j["seconds"] <= 1.5 * j["waits"])]
        out.append(("each trip within 1.5x the game's own waits (the tiles it walked; a trip that died aside)", not slow,
                    f"over in journey(s) {slow}" if slow else ""))
        slow = [i + 1 for i, j in enumerate(js) if j["kind"] == "trip" and not (j["needed_waits"]
                and j["seconds"] <= 1.5 * j["needed_waits"])]
        out.append(("each trip within 1.5x the game's own waits (the shortest walk through its stops)", not slow,
                    f"over in journey(s) {slow}" if slow else ""))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=30.0)
    ap.add_argument("--window", type=float, default=5.0, help="minutes a window")
    ap.add_argument("--cpu", type=int, default=3, help="the farm script's CPU")
    ap.add_argument("--world-cpu", type=int, default=4, help="the practice world's CPU")
    ap.add_argument("--keep", action="store_true", help="keep the root folder and the script's console")
    ap.add_argument("--time-scale", type=float, default=1.0,
                    help="run the world and the script this many times faster (the suites use 4)")
    ap.add_argument("--potions", type=int, help="red and blue potions the bag starts with (a few send it to town)")
    ap.add_argument("--die-every", type=float, metavar="SECONDS",
                    help="game seconds alive before each death (a deadly farm)")
    ap.add_argument("--script", help="a farm script of your own to run instead of examples/scripts/farm.py "
                    "(it takes the minutes as its argument and prints \"farming '<region>' for\" as it starts)")
    ap.add_argument("--setting", action="append", default=[], metavar="KEY=VALUE",
                    help="a setting of the run's config.ini, over the example's (repeatable)")
    ap.add_argument("--damage", type=float, metavar="HP_PER_SEC", help="HP the character loses a second on the farm")
    ap.add_argument("--trips", type=int, default=0, help="restock trips the run must make (a goal)")
    ap.add_argument("--spawn-clock", action="store_true",
                    help="the farm's own spawn clock (python3 -m practice_world --farm --spawn-clock): species "
                         "periods with spread, roaming monsters, scans that miss one, a boss with a life of its own")
    ap.add_argument("--layout", choices=list(LAYOUT_SETTINGS), default="near",
                    help="the practice world's layout (python3 -m practice_world --layout): near, Old Quarry one "
                         "gate from the city; far, the second Reed Marsh two maps from it")
    ap.add_argument("--deaths", type=int, default=0, help="deaths the run must meet and come back from (a goal)")
    ap.add_argument("--die-in-city", action="store_true",
                    help="kill the character once in the city while a panel of the errands is open (an NPC's "
                         "menu, the storehouse's list, a counter)")
    ap.add_argument("--game-kill-every", type=float, metavar="MINUTES",
                    help="kill the game client every so many game minutes (real programs: the stand-in client "
                         "and reader, auto_restart and the reader's restart on)")
    ap.add_argument("--reader-kill-at", type=float, metavar="MINUTE", help="kill the screen reader at this game minute")
    ap.add_argument("--renamed-row-at", type=float, metavar="MINUTE",
                    help="at this game minute rename the respawn menu's city row and kill the character: the "
                         "respawn cannot take, the run must say so and stop (put it last)")
    ap.add_argument("--fault-every", type=float, metavar="MINUTES",
                    help="one fault every so many game minutes, the kinds of --fault-kinds in turn")
    ap.add_argument("--fault-kinds", default=",".join(farm_faults.CYCLE),
                    help="comma-separated: game, reader, agent 45, agent 180, desktop, disk (default: all, in that order)")
    a = ap.parse_args()
    kinds = tuple(k.strip() for k in a.fault_kinds.split(",") if k.strip())
    unknown = [k for k in kinds if k not in farm_faults.CYCLE]
    if unknown or not kinds:
        raise SystemExit(f"--fault-kinds: unknown {unknown}; known: {', '.join(farm_faults.CYCLE)}")
    if shutil.which("taskset") is None:
        raise SystemExit("taskset is needed (util-linux)")
    os.sched_setaffinity(0, {a.world_cpu})
    name = {"near": "Old Quarry", "far": "the second Reed Marsh"}[a.layout]
    print(f"farm of {name} for {a.minutes:g} minutes in windows of {a.window:g}, script pinned to CPU {a.cpu}, "
          f"world to CPU {a.world_cpu}" + (", on the farm's own spawn clock" if a.spawn_clock else ""))
    plan = farm_faults.plan_of(a.game_kill_every, a.reader_kill_at, a.renamed_row_at, a.minutes, a.fault_every, kinds)
    if plan or a.die_in_city:
        print("faults: " + ", ".join([f"{kind} at minute {m:g}" for m, kind in plan] +
                                     (["a death in the city during the first errands"] if a.die_in_city else [])))
    print("| " + " | ".join(HEADER) + " |")
    print("|" + "---|" * len(HEADER))
    follow = (a.potions is not None or bool(a.die_every) or a.trips > 0 or a.damage is not None or a.deaths > 0
              or bool(plan) or a.die_in_city)
    rows, away, fault_goals, unrecoverable = farm_run(
        a.minutes, a.window, a.cpu, a.keep, a.time_scale, a.potions, a.die_every, a.script, a.setting, a.damage,
        follow, a.spawn_clock, a.layout, plan, a.die_in_city, a.world_cpu)
    print("total: " + ", ".join(f"{k} {sum(r[k] for r in rows)}" for k in ("kills", "respawns", "red")))
    print("deaths by window, the world's planned / HP 0: " +
          " | ".join(f"{r.get('planned_deaths', 0)} / {r.get('other_deaths', 0)}" for r in rows))
    for i, r in enumerate(rows):
        if r["created"]:
            names = ", ".join(f"{n} x{c}" for n, c in sorted(r["created"].items(), key=lambda kv: -kv[1]))
            print(f"threads created in window {i + 1}: {names}")
    for i, r in enumerate(rows):
        print(f"threads of window {i + 1} (wake-ups/s, involuntary switches/s, % of a core):")
        print("| thread | count | wake-ups/s | involuntary/s | % of a core |")
        print("|---|---|---|---|---|")
        for name, (count, wake, invol, pct) in r["table"].items():
            print(f"| {name} | {count} | {wake:.1f} | {invol:.1f} | {pct:.2f} |")
    met_all = True
    for text, met, detail in goals(rows, a.time_scale) + away_goals(away, a.trips, a.deaths, unrecoverable) + fault_goals:
        met_all &= met
        print(f"goal: {text}: {'met' if met else 'NOT met'}" + (f" ({detail})" if detail else ""))
    print("all goals met" if met_all else "goals NOT all met")


if __name__ == "__main__":
    main()
