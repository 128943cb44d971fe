"""tools/launch.py runs a farm script as the desktop client's Run button does: the run inside its own
session log and speech transcript, the settings check said first, and, with --agent-port, the agent
on another port than the root's config.ini names, without changing that file."""

from __future__ import annotations

import threading
from pathlib import Path

import pytest

from conftest import DEFAULT_CONFIG, REPO, TEST_ROOT_AGENT_PORT

LAUNCH = REPO / "tools" / "launch.py"
VK_H = 0x48

# A farm script in small: brings the run up, hears the game, presses a key, brings the run down.
SCRIPT = """
from corvel import *
start()
print("heard:", wait_for("launcher test line", timeout=20.0) is not None)
keypress("h")
print("script done")
stop()
"""


@pytest.fixture
def chatty(world):
    """The world says "launcher test line" every 0.2 s while the test runs."""
    done = threading.Event()

    def talk():
        while not done.wait(0.2):
            world.push_speech("launcher test line")

    t = threading.Thread(target=talk, daemon=True)
    t.start()
    yield world
    done.set()
    t.join()


def launch(run_py, root: Path, *args):
    script = root / "scripts" / "tiny.py"
    script.write_text(SCRIPT, encoding="utf-8")
    return run_py.ok(f"import runpy, sys; sys.argv = {[str(LAUNCH), *map(str, args), str(script)]!r}; "
                     f"runpy.run_path({str(LAUNCH)!r}, run_name='__main__')", root=root, timeout=120)


def run_files(root: Path):
    logs = sorted((root / "logs").glob("*/*.log"))
    session = [p for p in logs if not p.name.endswith(".speech.log")]
    speech = [p for p in logs if p.name.endswith(".speech.log")]
    assert len(session) == 1 and len(speech) == 1, logs
    return session[0].read_text(encoding="utf-8"), speech[0].read_text(encoding="utf-8")


def pressed_h(world) -> bool:
    return any(e.vk == VK_H and e.down for e in world.keys)


def test_the_run_goes_into_its_session_log_and_transcript(bot_root, run_py, chatty):
    cfg = DEFAULT_CONFIG.replace(f"agent_port = {TEST_ROOT_AGENT_PORT}", f"agent_port = {chatty.port}")
    (bot_root / "config.ini").write_text(cfg, encoding="utf-8")
    r = launch(run_py, bot_root)
    assert "heard: True" in r.stdout, r.stdout
    assert pressed_h(chatty)
    session, speech = run_files(bot_root)
    assert "script done" in session
    assert "----- session log closed " in session  # closed by the launcher, not the exit routine
    assert "(process exit)" not in session
    # The settings check's finding for this root (no character name), said before the script ran.
    assert session.index("[settings] problem: Your character name is still the example.") < session.index("heard:")
    assert "  launcher test line\n" in speech


def test_another_agent_port_leaves_config_ini_alone(bot_root, run_py, chatty):
    before = (bot_root / "config.ini").read_bytes()  # names the discard port, where no agent listens
    r = launch(run_py, bot_root, "--agent-port", chatty.port)
    assert "heard: True" in r.stdout, r.stdout
    assert pressed_h(chatty)
    assert (bot_root / "config.ini").read_bytes() == before
    # What the run wrote is in the root itself: its session log, transcript and root log.
    session, speech = run_files(bot_root)
    assert "script done" in session
    assert "  launcher test line\n" in speech
    assert (bot_root / "corvel.log").stat().st_size > 0
