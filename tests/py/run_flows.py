"""What the whole-run flows share: a root folder aimed at a practice world, and a script prelude.

    r = run_root(tmp_path, world, extra="[combat]\\nattack_skill_2_key =\\n")
    run_py.ok("import corvel\\n" + WHOLE_LINE_PRINT + code, root=r)
"""

from __future__ import annotations

import json
import os
import threading
from pathlib import Path

from conftest import module_dir
from practice_world.maps import copy_example_map_data

# Background console lines can land between the pieces of a multi-argument print; a flow prints each
# result line in one write so the checks see it whole.
WHOLE_LINE_PRINT = """
import sys
def print(*parts, sep=" ", end="\\n", file=None, flush=False):
    out = file or sys.stdout
    out.write(sep.join(map(str, parts)) + end)
    if flush:
        out.flush()
"""


# A script's opening: a run started and the character's tile and map known (or five seconds gone).
START_AND_LOCATE = """
import time, corvel
corvel.start()
corvel.keypress("e")
t = time.monotonic()
while (corvel.current_position() == (0, 0) or not corvel.current_map()) and time.monotonic() - t < 5:
    time.sleep(0.02)
"""


def run_root(tmp_path: Path, world, extra: str = "") -> Path:
    """A root folder whose settings point the agent link and the desktop at `world`."""
    r = tmp_path / "root"
    (r / "scripts").mkdir(parents=True)
    (r / "config.ini").write_text(
        f"[agent]\nagent_host = {world.host}\nagent_port = {world.port}\n\n[general]\nlog_level = normal\n"
        + (f"\n{extra}" if extra else ""))
    return r


def map_root_at(root: Path, world, extra: str = "") -> Path:
    """`root` (a bot root with a scripts folder) aimed at `world`, with the shipped map data."""
    (root / "config.ini").write_text(
        f"[agent]\nagent_host = {world.host}\nagent_port = {world.port}\n{extra}", encoding="utf-8")
    copy_example_map_data(root / "scripts" / "wall")
    return root


def run_for_result(run_py, root: Path, code: str, timeout: float) -> tuple[dict, str]:
    """Runs `code` in a fresh process; its "RESULT <json>" line, decoded, and the whole stdout."""
    r = run_py.ok(code, root=root, timeout=timeout)
    line = next(l for l in r.stdout.splitlines() if l.startswith("RESULT "))
    return json.loads(line[len("RESULT "):]), r.stdout


def script_env(root: Path, time_scale: float) -> dict[str, str]:
    """The environment of a script started by hand on `root`: the built module, no bytecode written, its
    engine on the clock of `time_scale`."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [str(module_dir()), os.environ.get("PYTHONPATH", "")] if p)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env["CORVEL_ROOT"] = str(root)
    env["CORVEL_TEST_TIME_SCALE"] = f"{time_scale:g}"
    return env


def run_for_result_beside(run_py, root: Path, code: str, timeout: float, watch) -> tuple[dict, str]:
    """run_for_result with `watch(stop)` on a thread of the test meanwhile (the world's side of a moment:
    a death, an outage), stopped by the event once the process has ended."""
    stop = threading.Event()
    watcher = threading.Thread(target=watch, args=(stop,), daemon=True)
    watcher.start()
    try:
        return run_for_result(run_py, root, code, timeout)
    finally:
        stop.set()
        watcher.join(5)
