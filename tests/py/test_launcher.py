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


def test_a_bad_value_is_said_once_by_the_settings_check_and_not_again_by_the_start(bot_root, run_py, chatty):
    # The launcher says the settings check's summary before the script; the start's own review of the
    # same value then said it a second time.
    from practice_world import run_control
    cfg = DEFAULT_CONFIG.replace(f"agent_port = {TEST_ROOT_AGENT_PORT}", f"agent_port = {chatty.port}")
    (bot_root / "config.ini").write_text(cfg + "\n[health]\nmin_hp = lots\n", encoding="utf-8")
    r = launch(run_py, bot_root)
    assert "script done" in r.stdout, r.stdout
    line = "min_hp lots is not a whole number; the bot uses 25000."
    spoken = run_control.spoken(chatty)
    assert sum(text.count(line) for text in spoken) == 1, spoken
    assert line in (bot_root / "corvel.log").read_text(encoding="utf-8")  # the start's review still logs it


def test_a_run_the_bot_stopped_itself_ends_with_its_cause_not_as_aborted_by_the_user(bot_root, run_py, world):
    # The red potions fall to the bank limit and the health thread stops the bot while the script waits;
    # the launcher said "the script ended: Script aborted by user.", which the user had not done.
    from practice_world.commands import health as world_health
    world_health.set_stock(world, red=3)
    cfg = DEFAULT_CONFIG.replace(f"agent_port = {TEST_ROOT_AGENT_PORT}", f"agent_port = {world.port}")
    (bot_root / "config.ini").write_text(cfg + "\n[health]\nmin_banks_hp = 50\n", encoding="utf-8")
    script = bot_root / "scripts" / "waits.py"
    script.write_text("import time\nfrom corvel import *\nstart()\nenable_regen()\nt = time.monotonic()\n"
                      "while time.monotonic() - t < 60:\n    check_abort()\n    time.sleep(0.05)\n"
                      "print('never stopped')\n", encoding="utf-8")
    r = run_py(f"import runpy, sys; sys.argv = {[str(LAUNCH), str(script)]!r}; "
               f"runpy.run_path({str(LAUNCH)!r}, run_name='__main__')", root=bot_root, timeout=120)
    ended = [line for line in r.stdout.splitlines() if line.startswith("[launcher] the script ended:")]
    assert ended == ["[launcher] the script ended: The bot stopped the run: HP potions critically low (2 left). "
                     "Stopping bot."], r.stdout[-3000:] + r.stderr[-2000:]


# A pasted block that writes char_name a second time: the read fails as a whole, as always, and the
# user is told in one line which file, which line and which key, and that the bot did not start.
TWICE = "\n[combat]\nchar_name = Ranger01\nlog_level = normal\nchar_name = Ranger02\n"


def test_a_key_written_twice_is_said_in_one_line_and_the_script_never_runs(bot_root, run_py):
    cfg = bot_root / "config.ini"
    cfg.write_text(DEFAULT_CONFIG + TWICE, encoding="utf-8")
    lineno = cfg.read_text(encoding="utf-8").splitlines().index("char_name = Ranger02") + 1
    script = bot_root / "scripts" / "tiny.py"
    script.write_text("print('the script ran')\n", encoding="utf-8")
    r = run_py(f"import runpy, sys; sys.argv = {[str(LAUNCH), str(script)]!r}; "
               f"runpy.run_path({str(LAUNCH)!r}, run_name='__main__')", root=bot_root, timeout=120)
    line = f"{cfg} line {lineno}: char_name is written a second time in [combat]; the bot did not start."
    assert r.returncode == 1, r.stdout + r.stderr
    assert f"[launcher] {line}" in r.stdout.splitlines(), r.stdout + r.stderr
    assert "Traceback" not in r.stdout + r.stderr and "initialization failed" not in r.stdout + r.stderr
    assert "the script ran" not in r.stdout
    assert line in (bot_root / "corvel.log").read_text(encoding="utf-8")  # logged, and spoken with it


def test_a_script_without_the_launcher_meets_the_same_line_as_its_import_error(bot_root, run_py):
    (bot_root / "config.ini").write_text(DEFAULT_CONFIG + "\n[agent]\nagent_port = 1\n", encoding="utf-8")
    r = run_py("import corvel", root=bot_root)
    assert r.returncode != 0
    assert r.stderr.rstrip().splitlines()[-1] == (
        f"ImportError: {bot_root / 'config.ini'} line {len(DEFAULT_CONFIG.splitlines()) + 2}: the section [agent] "
        "is written a second time; the bot did not start."), r.stderr
    assert "configparser.DuplicateSectionError" in r.stderr  # the reader's own error, as its cause


# config.ini as Windows editors save it: Notepad's "ANSI" with an accented letter, UTF-16 with its
# mark, UTF-8 with a byte-order mark. Each is refused as a whole, as always, and the user hears it in
# one line that names the file and says what to do, instead of a decode error on the console only.
NAMED = "\n[mine]\nchar_name = Jos\u00e9\n"


def launched_unstarted(run_py, root: Path):
    script = root / "scripts" / "tiny.py"
    script.write_text("print('the script ran')\n", encoding="utf-8")
    return run_py(f"import runpy, sys; sys.argv = {[str(LAUNCH), str(script)]!r}; "
                  f"runpy.run_path({str(LAUNCH)!r}, run_name='__main__')", root=root, timeout=120)


@pytest.mark.parametrize("encoding", ["cp1252", "utf-16"])
def test_a_config_ini_that_is_not_utf8_is_said_in_one_line_and_the_script_never_runs(bot_root, run_py, encoding):
    cfg = bot_root / "config.ini"
    cfg.write_bytes((DEFAULT_CONFIG + NAMED).encode(encoding))
    byte, lineno = ((0xE9, (DEFAULT_CONFIG + NAMED).splitlines().index("char_name = Jos\u00e9") + 1)
                    if encoding == "cp1252" else (0xFF, 1))   # UTF-16's mark, FF FE, comes first
    r = launched_unstarted(run_py, bot_root)
    line = f"{cfg} is not UTF-8 text (byte 0x{byte:02X} at line {lineno}); save it as UTF-8; the bot did not start."
    assert r.returncode == 1, r.stdout + r.stderr
    assert f"[launcher] {line}" in r.stdout.splitlines(), r.stdout + r.stderr
    assert "the script ran" not in r.stdout
    assert line in (bot_root / "corvel.log").read_text(encoding="utf-8")  # logged, and spoken with it


def test_a_config_ini_with_a_byte_order_mark_names_the_mark(bot_root, run_py):
    cfg = bot_root / "config.ini"
    cfg.write_bytes(b"\xef\xbb\xbf" + DEFAULT_CONFIG.encode("utf-8"))
    r = run_py("import corvel", root=bot_root)
    first = DEFAULT_CONFIG.splitlines()[0]
    assert r.returncode != 0
    assert r.stderr.rstrip().splitlines()[-1] == (
        f"ImportError: {cfg} line 1: the file begins with a byte-order mark, invisible in front of {first}; save it "
        "as UTF-8 without a byte-order mark; the bot did not start."), r.stderr


def test_a_script_meets_bytes_that_are_not_utf8_as_the_decoders_own_error(bot_root, run_py):
    (bot_root / "config.ini").write_bytes((DEFAULT_CONFIG + NAMED).encode("cp1252"))
    r = run_py("import corvel", root=bot_root)
    assert r.returncode != 0
    assert "UnicodeDecodeError: 'utf-8' codec can't decode byte 0xe9" in r.stderr, r.stderr
    assert r.stderr.rstrip().splitlines()[-1].startswith("ImportError: ") and "is not UTF-8 text" in r.stderr


NO_EXE = "[settings] problem: auto_restart is on but game_exe is not set, so the bot cannot start the game again"


def test_auto_restart_without_game_exe_is_said_at_start_unless_the_program_lies_beside_the_root(bot_root, run_py):
    # No game on the root's port, no program beside the root: a relaunch would have nothing to start.
    (bot_root / "config.ini").write_text(DEFAULT_CONFIG + "\n[process]\nauto_restart = true\n", encoding="utf-8")
    r = launched_unstarted(run_py, bot_root)
    assert "the script ran" in r.stdout, r.stdout + r.stderr
    assert NO_EXE in r.stdout, r.stdout
    assert r.stdout.index(NO_EXE) < r.stdout.index("the script ran")
    # The game's program in the root's own folder is the one a relaunch starts: nothing to say.
    (bot_root / "orrin.exe").write_bytes(b"MZ")
    r = launched_unstarted(run_py, bot_root)
    assert "the script ran" in r.stdout, r.stdout + r.stderr
    assert NO_EXE not in r.stdout, r.stdout
