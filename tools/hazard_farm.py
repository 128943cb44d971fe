#!/usr/bin/env python3
"""The hazard farm: a farm of the example's settings on the practice farm map with armed hazard zones
across the walks between its spawn zones, for `minutes` (default 5) of real time; prints how often the
character stepped into a zone (stays), the seconds it spent inside, the escapes the run logged, the
hazard lines the user heard and the farm's kills.

    /usr/bin/python3 tools/hazard_farm.py [minutes] [--trace]      # after ./build.sh

With --trace the run logs at debug level and each stay is printed with the tiles that led into it and
the engine's log lines of the seconds before, so the walk that led in (a hunt leg, a sweep leg, a chest
walk, an escape) can be read off; HAZARD_FARM_LOG=<file> keeps every line of such a run.

A figure, not a test: the world and the engine run at real speed on loopback only."""

from __future__ import annotations

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

from practice_world import World  # noqa: E402
from practice_world.commands import farm, hazards  # noqa: E402

# Between the start tile and the western mites, and between the start and the northern ones: the
# patrol's legs and hunts cross these unless the planner, the merge and the steps keep out.
ZONES = [(46, 50, 52, 60), (53, 61, 43, 47)]

SCRIPT = """
import time, corvel
from corvel import *
from corvel import config
start()
enable_regen()
enable_enemy_mode()
enable_single_target_attack()
region = config.get("farm_map", "Quarry")
enable_mob_hunt(region)
verify_position_readable(tries=3, settle=5.0)
corvel.enable_hazard_escape(*ZONES, interval=2.0, region=current_map())
deadline = time.monotonic() + MINUTES * 60.0
try:
    farm_patrol(region, stop_when=lambda: time.monotonic() >= deadline, watchdog_min=3.0)
finally:
    stop()
"""

# What the hazard mechanism says aloud.
HAZARD_SPOKEN = ("Hazard zone", "Escape blocked", "Still in the hazard", "In the hazard", "Out of the hazard")


class StayTracer:
    """Samples the character's tile every 50 ms and keeps, for each step into a zone, the wall-clock
    time, the tile and the tiles of the 4 s before."""

    def __init__(self, world):
        self.world = world
        self.stays: list[tuple[float, tuple[int, int], list[tuple[int, int]]]] = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _run(self) -> None:
        trail: list[tuple[float, tuple[int, int]]] = []
        was_inside = False
        while not self._stop.wait(0.05):
            with self.world.lock:
                tile = tuple(self.world.state.player.tile)
                now_inside = hazards.inside(self.world.state, tile)
            now = time.time()
            if not trail or trail[-1][1] != tile:
                trail.append((now, tile))
            trail = [t for t in trail if now - t[0] <= 4.0]
            if now_inside and not was_inside:
                self.stays.append((now, tile, [t for _, t in trail]))
            was_inside = now_inside


def log_lines(path: Path) -> list[tuple[float, str]]:
    """The root log's lines with their time of day as seconds since the epoch (today's date)."""
    if not path.exists():
        return []
    today = datetime.date.today()
    out = []
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        m = re.match(r"(\d\d):(\d\d):(\d\d)[.,](\d{3})\s+(.*)", line)
        if not m:
            continue
        h, mi, s, ms = (int(g) for g in m.groups()[:4])
        t = datetime.datetime(today.year, today.month, today.day, h, mi, s, ms * 1000).timestamp()
        out.append((t, m.group(5)))
    return out


def main() -> int:
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    trace = "--trace" in sys.argv[1:]
    minutes = float(args[0]) if args else 5.0
    w = World("127.0.0.1")
    ep = w.start(0)
    farm.setup(w)
    hazards.configure(w, zones=ZONES)
    with tempfile.TemporaryDirectory() as tmp, StayTracer(w) as tracer:
        root = Path(tmp)
        shutil.copytree(ROOT / "examples", root, dirs_exist_ok=True)
        ini = (root / "config.ini").read_text(encoding="utf-8")
        ini = re.sub(r"(?m)^agent_port *=.*$", f"agent_port = {ep.port}", ini)
        ini = re.sub(r"(?m)^agent_host *=.*$", f"agent_host = {ep.host}", ini)
        if trace:
            ini = re.sub(r"(?m)^log_level *=.*$", "log_level = debug", ini)
        (root / "config.ini").write_text(ini, encoding="utf-8")
        code = SCRIPT.replace("ZONES", repr(ZONES)).replace("MINUTES", repr(minutes))
        env = dict(os.environ, CORVEL_ROOT=str(root), PYTHONUNBUFFERED="1",
                   PYTHONPATH=os.environ.get("CORVEL_PYTHONPATH", str(ROOT / "build" / "python")))
        proc = subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        console: list[tuple[float, str]] = []   # the script's output, each line stamped on arrival
        reader = threading.Thread(target=lambda: console.extend((time.time(), ln.rstrip("\n")) for ln in proc.stdout),
                                  daemon=True)
        reader.start()
        try:
            returncode = proc.wait(timeout=minutes * 60.0 + 120.0)
        finally:
            if proc.poll() is None:
                proc.kill()
            reader.join(timeout=10.0)
        lines = sorted(log_lines(root / "corvel.log") + [(t, "(console) " + ln) for t, ln in console]) if trace else []
    with w.lock:
        a = hazards.area(w.state)
        stays, inside = a.stays, a.seconds_inside
        kills = len(farm.area(w.state).deaths)
    w.stop()
    out = "\n".join(ln for _, ln in console)
    escapes = len(re.findall(r"\[hazard\]\s+triggered at", out))
    blocked = out.count("Escape blocked")
    spoken = sum(out.count(s) for s in HAZARD_SPOKEN)
    print(f"{minutes:g}-minute hazard farm: {stays} stays, {inside:.1f} s inside, {escapes} escapes, "
          f"{blocked} 'blocked' turns, {spoken} hazard utterances, {kills} kills, script exit {returncode}")
    if trace:
        ended = sum("armed hazard zone; planning again" in ln for _, ln in console)
        stepped = sum("stepping onto the start first" in ln for _, ln in console)
        print(f"legs ended short of a zone: {ended}; steps back onto a leg's start: {stepped}")
        if os.environ.get("HAZARD_FARM_LOG"):   # every line of the run, to read the walks between stays
            Path(os.environ["HAZARD_FARM_LOG"]).write_text(
                "".join(f"{datetime.datetime.fromtimestamp(t):%H:%M:%S.%f}  {ln}\n" for t, ln in lines),
                encoding="utf-8")
        for n, (t, tile, trail) in enumerate(tracer.stays, 1):
            print(f"\n--- stay {n} at {datetime.datetime.fromtimestamp(t):%H:%M:%S.%f} into {tile}; "
                  f"tiles before: {trail}")
            for lt, text in lines:
                if t - 8.0 <= lt <= t + 1.0:
                    print(f"    {lt - t:+6.2f}  {text[:220]}")
    if returncode != 0:
        print(out[-3000:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
