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


# The script's side of StopWhen: `stopped()` once the flow's stop file exists; `until_stopped(bound)` waits
# for it at most `bound` of the engine's seconds; `health_loop_ended()` waits for the health thread's end.
UNTIL_STOPPED = """
import os, corvel
STOP_FILE = os.environ["FLOW_STOP_FILE"]
def stopped():
    return os.path.exists(STOP_FILE)
def until_stopped(bound):
    end = corvel._base.monotonic() + bound
    while not stopped() and corvel._base.monotonic() < end:
        corvel.timewait(0.05)
def health_loop_ended(bound=10.0):
    end = corvel._base.monotonic() + bound
    while "corvel-health" in corvel._base.thread_names() and corvel._base.monotonic() < end:
        corvel.timewait(0.05)
"""


class StopWhen:
    """Ends a script (its `until_stopped` or `stopped()`, UNTIL_STOPPED) once `done()` holds on the
    world's record, after `then(world)`: the flow's length is its bound only.

        stop = StopWhen(world, root, lambda: len(hw.presses_of(world, "red")) >= 3)
        r = stop.run(run_py, "import corvel\\n" + UNTIL_STOPPED + "corvel.start()\\nuntil_stopped(60.0)\\n...")
    """

    def __init__(self, world, root: Path, done, then=None):
        self._world = world
        self._root = root
        self._done = done
        self._then = then
        self.file = root / "stop-the-flow"

    def run(self, run_py, code: str, timeout: float = 120):
        ended = threading.Event()

        def watch() -> None:
            self._world.wait_until(lambda: ended.is_set() or self._done(), timeout)
            if ended.is_set() or not self._done():
                return
            if self._then is not None:
                self._then(self._world)
            self.file.touch()

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        try:
            return run_py.ok(code, root=self._root, timeout=timeout, env={"FLOW_STOP_FILE": str(self.file)})
        finally:
            ended.set()
            watcher.join(5)
