"""Shared helpers for the Python tests of corvel.

Most behaviour that depends on the root folder is fixed once per process (at `import corvel`),
so those tests run Python in a fresh subprocess:

    def test_something(bot_root, run_py):
        (bot_root / "config.ini").write_text("[agent]\\nagent_port = 1\\n")
        r = run_py("import corvel; print(corvel.config.get('agent_port'))", root=bot_root)
        assert r.stdout == "1\\n"

`run_py(code, root=None, cwd=None, env=None, script=None, args=(), timeout=60, stdin=None)`:
  - root: the value of CORVEL_ROOT (a path or text); None leaves it unset so the other search steps
    run. CORVEL_ROOT from the outer environment never leaks in.
  - cwd: the working directory; by default a fresh empty folder outside any root.
  - env: extra variables; a value of None removes the variable.
  - script: run the code as this script file (written there) instead of `python -c`.
  - args: further command-line arguments.
  - stdin: text piped to the child's standard input (None: the child inherits this one).
It returns the finished `subprocess.CompletedProcess` (text stdout/stderr); `.check()` is not called,
so tests can assert on failures too. `run_py.ok(...)` does the same and fails the test, showing
stderr, when the exit code is not 0.

`bot_root`: a temporary root folder holding a small `config.ini` and an empty `scripts` folder.
`module_dir()`: the folder of the built extension module.
"""

from __future__ import annotations

import atexit
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
from pathlib import Path

import pytest

# The corvel this process loads (a test file's import) fixes its root at import. Without a root of its
# own it would fall back to the module's folder and write its log and learned files into the build
# tree; an empty config.ini is a root with every setting at its default, as that fallback was.
_SESSION_ROOT = Path(tempfile.mkdtemp(prefix="corvel-pytest-root-"))
(_SESSION_ROOT / "config.ini").write_text("", encoding="utf-8")
os.environ["CORVEL_ROOT"] = str(_SESSION_ROOT)
atexit.register(shutil.rmtree, _SESSION_ROOT, True)

# Every corvel the tests load, in this process or a child, checks the lock order and aborts with a
# message naming both locks when a thread takes one out of order.
os.environ["CORVEL_LOCK_ORDER"] = "1"


def _loopback_internet() -> str:
    """A listener of this process's own that accepts and closes every connection: the engine's internet
    probe, in this process and every child, points here, so no test reaches past this computer and
    this computer reads as online."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    def accept_and_close():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conn.close()

    threading.Thread(target=accept_and_close, name="loopback-internet", daemon=True).start()
    return f"127.0.0.1:{listener.getsockname()[1]}"


os.environ["CORVEL_TEST_NET_PROBES"] = _loopback_internet()

REPO = Path(__file__).resolve().parents[2]
PYTHON = "/usr/bin/python3"

# The agent port of a root made for one test: one where nothing listens (the discard port), so a
# script that starts there finds no agent at once and never reaches one this machine runs on the
# game's port (a farm of ./run.sh, a real game).
TEST_ROOT_AGENT_PORT = 9

DEFAULT_CONFIG = f"""\
; a root folder made for one test
[agent]
agent_host = 127.0.0.1
agent_port = {TEST_ROOT_AGENT_PORT}

[general]
log_level = normal
"""


def default_exit_signals() -> None:
    """A `preexec_fn` for a child that a test stops with SIGINT, SIGHUP or SIGTERM: the child starts
    with them at their default action. Ignored signals are handed down (a background job starts with
    SIGINT ignored, nohup ignores SIGHUP), and a Python started with SIGINT ignored never raises
    KeyboardInterrupt."""
    for s in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
        signal.signal(s, signal.SIG_DFL)


def module_dir() -> Path:
    """The folder that holds the built corvel module: the first PYTHONPATH entry with it, else
    <repo>/build/python."""
    for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep):
        if entry and glob.glob(os.path.join(entry, "corvel*.so")):
            return Path(entry).resolve()
    return REPO / "build" / "python"


# The flows run the practice world and the engine this many times faster than real time (a test's
# `time_scale(k)` mark says otherwise; `time_scale(1)` for one that measures real time itself).
SUITE_TIME_SCALE = 4.0


def time_scale_of(request) -> float:
    """The speed-up a test runs at: its `time_scale` mark, else the suite's."""
    mark = request.node.get_closest_marker("time_scale")
    return float(mark.args[0]) if mark else SUITE_TIME_SCALE


class _Runner:
    def __init__(self, neutral: Path, time_scale: float = 1.0):
        self._neutral = neutral
        self._time_scale = time_scale

    def __call__(self, code, root=None, cwd=None, env=None, script=None, args=(), timeout=60, stdin=None):
        environ = dict(os.environ)
        environ.pop("CORVEL_ROOT", None)
        environ["PYTHONPATH"] = os.pathsep.join(
            p for p in [str(module_dir()), os.environ.get("PYTHONPATH", "")] if p
        )
        environ["PYTHONDONTWRITEBYTECODE"] = "1"
        environ.pop("CORVEL_TEST_TIME_SCALE", None)
        if self._time_scale != 1.0:
            environ["CORVEL_TEST_TIME_SCALE"] = f"{self._time_scale:g}"
        if root is not None:
            environ["CORVEL_ROOT"] = str(root)
        for key, value in (env or {}).items():
            if value is None:
                environ.pop(key, None)
            else:
                environ[key] = str(value)
        code = textwrap.dedent(code)
        if script is not None:
            script = Path(script)
            script.parent.mkdir(parents=True, exist_ok=True)
            script.write_text(code, encoding="utf-8")
            argv = [PYTHON, str(script), *map(str, args)]
        else:
            argv = [PYTHON, "-c", code, *map(str, args)]
        return subprocess.run(
            argv,
            cwd=str(cwd if cwd is not None else self._neutral),
            env=environ,
            capture_output=True,
            text=True,
            timeout=timeout,
            input=stdin,
        )

    def ok(self, code, **kwargs):
        r = self(code, **kwargs)
        assert r.returncode == 0, f"exit {r.returncode}\n--- stdout\n{r.stdout}\n--- stderr\n{r.stderr}"
        return r


@pytest.fixture
def run_py(tmp_path_factory, request):
    # Its scripts' engine runs at the test's time scale, as its world (practice_fixtures).
    return _Runner(tmp_path_factory.mktemp("neutral"), time_scale_of(request))


@pytest.fixture
def bot_root(tmp_path_factory) -> Path:
    root = tmp_path_factory.mktemp("root")
    (root / "config.ini").write_text(DEFAULT_CONFIG, encoding="utf-8")
    (root / "scripts").mkdir()
    return root


@pytest.fixture(scope="module", autouse=True)
def fresh_engine_state():
    # A test file that drives the engine in this process starts with every module as a fresh process
    # has it (the registry of module resets), whatever the files before it on this worker left.
    engine = sys.modules.get("corvel")
    if engine is not None:
        engine._fresh_state()
    yield


# The practice world fixture (`world`) for every test.
pytest_plugins = ["practice_fixtures", "webservice_fixtures"]
# A flow that more than one test file runs keeps pytest's assertion messages.
pytest.register_assert_rewrite("quantity_box_death")


# --- Nothing is written into the build tree --------------------------------------------------------
# A run that leaves a file in the build tree (a log, a learned file of a root that fell back to the
# module's folder) fails, naming the files. The check runs in the process that leads the session
# (with pytest-xdist the controller, after every worker ended).

_BUILD_TOOL_FILES = ("CMakeFiles", "Testing", ".ninja_log", ".ninja_deps")


def build_tree() -> Path:
    """The build tree: the folder above the module's folder when that is build/python."""
    folder = module_dir()
    return folder.parent if folder.name == "python" else folder


def files_written_since(tree: Path, since: float) -> list[str]:
    """Files under `tree` made or changed at or after `since` (a time.time() reading), the build
    tool's own bookkeeping left out."""
    found = []
    for dirpath, dirnames, filenames in os.walk(tree):
        dirnames[:] = [d for d in dirnames if d not in _BUILD_TOOL_FILES]
        for name in filenames:
            path = Path(dirpath) / name
            if name in _BUILD_TOOL_FILES:
                continue
            try:
                if path.stat().st_mtime >= since:
                    found.append(str(path.relative_to(tree)))
            except OSError:
                continue  # gone again
    return sorted(found)


def _leads_the_session(config) -> bool:
    return not hasattr(config, "workerinput")


# The order the workers take the test files in. Each file runs on one worker (`--dist loadfile`)
# and the workers take files in collection order, so a long file collected last is what the whole
# run waits for: every file of 15 s or more is listed, the longest first (seconds on one pinned core,
# and tests), and the files not listed follow in name order. xdist hands a worker a file more
# whenever two tests or fewer of its own are left, so a file queues behind the one a worker runs;
# longest first keeps the files queued behind the longest short (a run of the xdist scheduler over
# the measured durations: 292 s against 357 s for the order that kept short files to follow the
# first twelve; the summed durations over twelve workers are 283 s).
FILE_ORDER = (
    "test_restock_after_a_relaunch.py",  # 558, 2 (one flow takes 363 s)
    "test_keys_after_the_event_chain_and_farm.py",  # 163, 8
    "test_restock_round_trip.py",  # 140, 2
    "test_keys_after_the_event_counters.py",  # 123, 6
    "test_process_recovery.py",  # 123, 13
    "test_keys_after_the_event_bag_and_menus.py",  # 120, 6
    "test_keys_after_the_event_walks.py",  # 118, 6
    "test_restock_empty_storehouse.py",  # 118, 1
    "test_closed_game.py",  # 116, 4 (one flow takes 93 s or 153 s)
    "test_death_on_the_way_back.py",  # 107, 1 (measured on a loaded machine, not a pinned core)
    "test_death_in_the_pharmacy_box.py",  # 102, 1
    "test_death_budget.py",  # 101, 2
    "test_death_in_the_storehouse_box.py",  # 101, 1
    "test_chain_death.py",  # 98, 2
    "test_agent_outage_long.py",  # 94, 1
    "test_late_rows.py",  # 94, 19
    "test_death_on_the_gate.py",  # 91, 1
    "test_agent_outage.py",  # 79, 2
    "test_patrol_farm_by_id.py",  # 79, 1
    "test_settings_said.py",  # 76, 14
    "test_chain_run.py",  # 74, 1
    "test_counters.py",  # 74, 18
    "test_farm_from_city.py",  # 73, 2
    "test_idle_supervision.py",  # 68, 2
    "test_restock_way_to_city.py",  # 60, 3
    "test_routes.py",  # 58, 19
    "test_map_explorer.py",  # 57, 1
    "test_death_said.py",  # 56, 2
    "test_session_life.py",  # 55, 20
    "test_reader_watch.py",  # 54, 4
    "test_cloud.py",  # 51, 58
    "test_farm_run.py",  # 50, 4
    "test_session_finish.py",  # 46, 2
    "test_heal_key_drinks_nothing.py",  # 46, 1
    "test_restock_trip.py",  # 42, 12
    "test_process_supervision.py",  # 36, 13
    "test_hazards.py",  # 32, 6
    "test_stop_during_a_recovery.py",  # 32, 3
    "test_death_errands.py",  # 32, 4
    "test_bench_cleanup.py",  # 32, 5
    "test_death_flows.py",  # 26, 3
    "test_panel_walks.py",  # 25, 10
    "test_run_control.py",  # 25, 15
    "test_settings_doc.py",  # 23, 5
    "test_chain_restock.py",  # 23, 1
    "test_bag_clearing.py",  # 20, 6
    "test_trade_crafts.py",  # 19, 4
    "test_trade_market.py",  # 18, 5
    "test_walking.py",  # 17, 12
    "test_trade_storehouse.py",  # 16, 9
    "test_goposition.py",  # 15, 11
    "test_agentlink.py",  # 15, 29
    "test_repair.py",  # 15, 7
)


def pytest_collection_modifyitems(session, config, items):
    rank = {name: i for i, name in enumerate(FILE_ORDER)}
    items.sort(key=lambda item: rank.get(item.path.name, len(rank)))  # stable: each file keeps its order


def pytest_configure(config):
    config.addinivalue_line("markers", "time_scale(k): run the practice world and the engine k times faster together "
                                       f"(unmarked: {SUITE_TIME_SCALE:g})")


def pytest_sessionstart(session):
    if _leads_the_session(session.config):
        # A file system with coarse time stamps may miss a write of the first second, never flag an
        # older file.
        session.config._corvel_started = time.time()


def pytest_sessionfinish(session, exitstatus):
    started = getattr(session.config, "_corvel_started", None)
    if started is None:
        return
    written = files_written_since(build_tree(), started)
    if written:
        reporter = session.config.pluginmanager.get_plugin("terminalreporter")
        text = "the run wrote into the build tree " + str(build_tree()) + ": " + ", ".join(written)
        if reporter is not None:
            reporter.ensure_newline()
            reporter.write_line("FAILED " + text, red=True)
        else:
            print("FAILED " + text)
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


def pytest_runtest_logreport(report):
    # The suite runner asks for the ids of failed tests (setup, call or teardown) so that it can run
    # them once more alone; only the leading process writes, so each id comes once per phase.
    listing = os.environ.get("CORVEL_FAILED_TESTS")
    if listing and report.failed and _is_leader():
        with open(listing, "a", encoding="utf-8") as f:
            f.write(report.nodeid + "\n")


def _is_leader() -> bool:
    return os.environ.get("PYTEST_XDIST_WORKER") is None
