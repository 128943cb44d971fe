#!/usr/bin/env python3
"""The hazard farm: a farm of the example's settings on the practice farm map with armed hazard zones
across the walks between its spawn zones, for `minutes` (default 5) of real time; prints how often the
character stepped into a zone (stays), the seconds it spent inside and the escapes the run logged.

    /usr/bin/python3 tools/hazard_farm.py [minutes]      # after ./build.sh

A figure, not a test: the world and the engine run at real speed on loopback only."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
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


def main() -> int:
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
    w = World("127.0.0.1")
    ep = w.start(0)
    farm.setup(w)
    hazards.configure(w, zones=ZONES)
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        shutil.copytree(ROOT / "examples", root, dirs_exist_ok=True)
        ini = (root / "config.ini").read_text(encoding="utf-8")
        ini = re.sub(r"(?m)^agent_port *=.*$", f"agent_port = {ep.port}", ini)
        ini = re.sub(r"(?m)^agent_host *=.*$", f"agent_host = {ep.host}", ini)
        (root / "config.ini").write_text(ini, encoding="utf-8")
        code = SCRIPT.replace("ZONES", repr(ZONES)).replace("MINUTES", repr(minutes))
        env = dict(os.environ, CORVEL_ROOT=str(root),
                   PYTHONPATH=os.environ.get("CORVEL_PYTHONPATH", str(ROOT / "build" / "python")))
        r = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                           timeout=minutes * 60.0 + 120.0)
    with w.lock:
        a = hazards.area(w.state)
        stays, inside = a.stays, a.seconds_inside
    w.stop()
    out = r.stdout + r.stderr
    escapes = len(re.findall(r"\[hazard\]\s+triggered at", out))
    blocked = out.count("Escape blocked")
    print(f"{minutes:g}-minute hazard farm: {stays} stays, {inside:.1f} s inside, {escapes} escapes, "
          f"{blocked} 'blocked' turns, script exit {r.returncode}")
    if r.returncode != 0:
        print(out[-3000:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
