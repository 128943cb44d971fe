"""Runs one farm script the way the desktop client's Run button does.

    python3 tools/launch.py [--agent-port N] <script.py> [arguments of the script]

A launcher brackets the run: it opens the run's session log and speech transcript under the root
folder's `logs` (corvel.session_log.begin), checks the settings and says what it finds
(corvel.configcheck), runs the script as __main__ with the given arguments, and closes both files
when the script ends, however it ends (corvel.session_log.end). The root folder is CORVEL_ROOT, else
the folder above the script's own folder.

--agent-port N runs the script against an agent on port N when the root's config.ini names another
one (a second practice world, the example's port taken), without touching that config.ini: the
engine reads its port from the root's config.ini and `agent_port` is global-only (a character
profile cannot change it), so the run gets a root of its own in a temporary folder, holding a copy
of config.ini with that port and links to every other entry of the root (scripts and the learned
files under scripts/wall, logs, the root log corvel.log), so whatever the run writes lands in the
real root.
"""

from __future__ import annotations

import argparse
import atexit
import os
import re
import runpy
import shutil
import sys
import tempfile
import traceback
from pathlib import Path

_PORT_LINE = re.compile(r"^(\s*agent_port\s*[=:]).*$", re.IGNORECASE | re.MULTILINE)


def root_of(script: Path) -> Path:
    env = os.environ.get("CORVEL_ROOT")
    return Path(env) if env else script.resolve().parent.parent


def config_with_port(text: str, port: int) -> str:
    if _PORT_LINE.search(text):
        return _PORT_LINE.sub(lambda m: f"{m.group(1)} {port}", text)
    return text.rstrip("\n") + f"\n\n[agent]\nagent_port = {port}\n"


def port_root(root: Path, port: int) -> Path:
    """A temporary root that is `root` with config.ini's agent_port set to `port`."""
    mirror = Path(tempfile.mkdtemp(prefix="corvel-launch-"))
    (root / "logs").mkdir(exist_ok=True)
    (root / "corvel.log").touch()
    for entry in root.iterdir():
        if entry.name != "config.ini":
            (mirror / entry.name).symlink_to(entry.resolve())
    cfg = root / "config.ini"
    text = cfg.read_text(encoding="utf-8") if cfg.exists() else ""
    (mirror / "config.ini").write_text(config_with_port(text, port), encoding="utf-8", newline="")
    return mirror


def say_settings_check(corvel) -> None:
    problems, notes = corvel.configcheck.check()
    for text in problems:
        print(f"[settings] problem: {text}")
    for text in notes:
        print(f"[settings] note: {text}")
    corvel.speak(corvel.configcheck.summary())


def real(path) -> str:
    return os.path.realpath(path) if path is not None else "none"


def run(script: Path, args: list[str]) -> int:
    try:
        import corvel  # after the root is chosen: corvel fixes its root folder at import
    except ImportError as e:  # its one line says why (a settings file that breaks its rules), and was said
        print(f"[launcher] {e}")
        return 1
    from corvel import session_log

    session = session_log.begin(script.name)
    transcript = session_log.current_speech_path()
    print(f"[launcher] root folder: {corvel._root.BOT_ROOT}")
    print(f"[launcher] session log: {real(session)}")
    print(f"[launcher] speech transcript: {real(transcript)}")
    code = 0
    try:
        say_settings_check(corvel)
        sys.argv = [str(script), *args]
        runpy.run_path(str(script), run_name="__main__")
    except SystemExit as e:  # the script's own exit, or a run aborted by the user
        if e.code not in (None, 0):
            print(f"[launcher] the script ended: {e.code}")
            code = e.code if isinstance(e.code, int) else 1
    except KeyboardInterrupt:
        print("[launcher] interrupted")
        code = 130
    except Exception:  # written into the session log, where the run's reader looks for it
        traceback.print_exc()
        code = 1
    finally:
        session_log.end()
    print(f"[launcher] the run's session log: {real(session)}")
    print(f"[launcher] what the game said: {real(transcript)}")
    return code


def main(argv: list[str]) -> int:
    ap = argparse.ArgumentParser(prog="launch.py", description="Runs a farm script as a launcher does.")
    ap.add_argument("--agent-port", type=int, help="the agent's port for this run (config.ini is not changed)")
    ap.add_argument("script", type=Path)
    ap.add_argument("args", nargs=argparse.REMAINDER)
    a = ap.parse_args(argv)
    if a.agent_port is not None:
        root = root_of(a.script)
        mirror = port_root(root, a.agent_port)
        # Removed after corvel's own exit routines (registered later, run first), which still write
        # through it: the last kill heat maps, the session log's close.
        atexit.register(shutil.rmtree, mirror, True)
        os.environ["CORVEL_ROOT"] = str(mirror)
        print(f"[launcher] agent port {a.agent_port} for this run: its root folder {mirror} is {root} "
              f"with that port in its config.ini")
    return run(a.script, a.args)

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
