"""Game process supervision against real programs: the practice world's orrin.exe and nvda.exe
stand-ins started, killed and restarted through the stand-in platform, and sound files handed to
PlaySound or a recording PowerShell.
"""

from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import time

import pytest

import corvel
from corvel import config, process
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world import World
from practice_world import processes as pp
from practice_world import run_control  # noqa: F401  (the desktop's playsound)

pytestmark = pytest.mark.time_scale(1)   # its kills, launches and reader hand-overs wait on real processes


def alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


@pytest.fixture
def real(game, tmp_path):  # noqa: F811
    """The world in real-process mode, the stand-ins copied into a game folder and a reader folder."""
    pp.real_mode(game)
    orrin, _ = pp.copy_standins(tmp_path / "Vellmark")
    _, nvda = pp.copy_standins(tmp_path / "NVDA")
    saved = {k: config.get(k, None) for k in ("nvda_restart_enabled", "freeze_kill_cooldown_sec")}
    process._game_exe_path = None
    process._game_pid = 0
    process._last_kill_at = 0.0
    process._nvda_restart_at = 0.0
    corvel._reset_speech_output()
    started: list[subprocess.Popen] = []

    def start_reader(*args):
        env = dict(os.environ, CORVEL_PRACTICE_DESKTOP=f"{game.host}:{game.port}")
        p = subprocess.Popen([str(nvda), *args], env=env, cwd=nvda.parent)
        started.append(p)
        assert wait_until(lambda: pp.reader_pid(game) == p.pid, 5.0)
        return p

    try:
        yield game, orrin, nvda, start_reader
    finally:
        pp.configure(game, unkillable=False, reader_wedged=False)
        for pid, _, _ in pp.area(game).launches:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        for pid, _ in pp.area(game).readers:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        for p in started:
            p.wait(5)
        for k, v in saved.items():
            config.set(k, "" if v is None else v)
        process._game_exe_path = None
        process._game_pid = 0


def launched(w) -> int:
    assert wait_until(lambda: pp.game_pid(w) != 0, 5.0)
    return pp.game_pid(w)


def test_start_game_launches_the_client_in_its_folder_and_it_shows_the_login_screen(real):
    w, orrin, _, _ = real
    assert process.start_game(str(orrin)) is True
    pid = launched(w)
    assert process._game_pid == pid
    assert pp.area(w).launches == [(pid, str(orrin.parent), [])]
    assert wait_until(lambda: corvel.window.find_game_window() != 0, 3.0)
    assert corvel.window._window_pid(corvel.window.find_game_window()) == pid
    assert process._pid_is_game(pid) and process._exe_path_of_pid(pid) == str(orrin)
    assert process._game_exe_path is None, "start_game never changes the stored path"


def test_kill_game_kills_by_pid_learns_the_path_and_starts_the_cooldown(real):
    w, orrin, _, _ = real
    assert process.start_game(str(orrin))
    pid = launched(w)
    assert wait_until(lambda: corvel.window.find_game_window() != 0, 3.0)
    assert process.kill_game() is True
    assert not alive(pid)
    assert process._game_exe_path == str(orrin), "learned from the running client before the kill"
    assert process._game_pid == 0 and process.kill_cooldown_active()
    assert corvel.window.find_game_window() == 0 and not process.game_process_alive()


def test_a_client_that_survives_every_kill_is_reported_and_left_running(real):
    w, orrin, _, start_reader = real
    start_reader()                     # so the spoken line reaches the user
    pp.configure(w, unkillable=True)
    assert process.start_game(str(orrin))
    pid = launched(w)
    assert process.kill_game() is False
    assert alive(pid)
    assert "I could not close the frozen game. Please close it by hand." in run_control.spoken(w)
    assert process._game_pid == 0 and process._last_kill_at > 0


@pytest.fixture
def other_world(real, tmp_path):  # noqa: F811
    """A second world on this computer, a machine of its own, with its client and reader running."""
    other = World()
    other.start(port=0)
    pp.real_mode(other)
    orrin, nvda = pp.copy_standins(tmp_path / "other")
    env = dict(os.environ, CORVEL_PRACTICE_DESKTOP=f"{other.host}:{other.port}")
    programs = [subprocess.Popen([str(p)], env=env, cwd=p.parent) for p in (orrin, nvda)]
    try:
        assert wait_until(lambda: pp.game_pid(other) == programs[0].pid and pp.reader_pid(other) == programs[1].pid,
                          5.0)
        yield [p.pid for p in programs]
    finally:
        for p in programs:
            p.kill()
            p.wait(5)
        other.stop()


def test_another_worlds_client_and_reader_are_not_on_this_desktop(real, other_world):
    w, orrin, _, start_reader = real
    other_client, _ = other_world
    assert process.nvda_process_alive() is False, "the other world's reader is not this desktop's"
    start_reader()
    assert process.nvda_process_alive() is True
    pp.configure(w, unkillable=True)
    assert process.start_game(str(orrin))
    pid = launched(w)
    assert process.kill_game() is False     # escalates to a kill of every orrin.exe by name
    assert alive(pid) and alive(other_client), "the kill by name reached only this desktop's clients"


def test_a_kill_by_name_while_this_desktop_is_silent_reaches_no_other_worlds_client(real, other_world):
    w, orrin, _, _ = real
    other_client, other_reader = other_world
    assert process.start_game(str(orrin))
    pid = launched(w)
    process._game_exe_path = str(orrin)
    process._game_pid = 0                    # no target known: the kill goes by the game's name
    w.desktop.reachable = False              # this world's desktop answers nothing for a while
    try:
        killed = process.kill_game()
    finally:
        w.desktop.reachable = True
    assert alive(other_client) and alive(other_reader), "another world's programs are on another computer"
    assert killed is False, "a client whose world does not answer is never judged gone"
    assert alive(pid), "this world had no say on its own client, so it was left running"


def test_a_client_the_kill_cannot_reach_while_its_desktop_is_silent_is_not_reported_killed(real):
    w, orrin, _, start_reader = real
    start_reader()
    pp.configure(w, unkillable=True)
    assert process.start_game(str(orrin))
    pid = launched(w)
    w.desktop.reachable = False              # the world's verdict on the kill does not come
    try:
        killed = process.kill_game()
    finally:
        w.desktop.reachable = True
    assert killed is False
    assert alive(pid), "the client that refuses every kill still runs"
    assert process._game_pid == 0 and process._last_kill_at > 0


def test_a_window_that_merely_names_the_game_keeps_its_program(real, tmp_path):
    w, _, _, _ = real
    other = subprocess.Popen(["sleep", "60"])
    try:
        w.desktop.add_window("Vellmark fan wiki - Web Browser", "Chrome_WidgetWin_1", other.pid, foreground=True)
        assert process.learn_game_exe_path() == ""
        assert process.kill_game() is True, "no game is left running"
        assert other.poll() is None, "the browser was never killed"
        assert process._game_exe_path is None
    finally:
        other.kill()
        other.wait(5)


def test_a_restart_with_r_replaces_the_running_reader(real):
    w, _, nvda, start_reader = real
    config.set("nvda_restart_enabled", "true")
    old = start_reader()
    assert process.nvda_process_alive()
    assert process.restart_nvda() is True
    assert wait_until(lambda: pp.reader_pid(w) not in (0, old.pid), 5.0)
    assert old.wait(5) == 0, "the old copy left once the new one took over"
    assert pp.area(w).readers[-1][1] == ["-r"]
    assert process.nvda_restart_backoff_remaining() > 100


def test_an_elevated_reader_the_system_cannot_elevate_gets_the_shortcut_as_os_key_events(real):
    w, _, _, start_reader = real
    config.set("nvda_restart_enabled", "true")
    corvel.keyboard._background_mode = True      # the shortcut never depends on the game's key routes
    start_reader()
    pp.configure(w, reader_elevated=True, runas_code=5)
    assert process.restart_nvda() is True
    assert pp.area(w).shortcuts == 1
    assert not [k for k in w.keys if k.vk == 78], "nothing of it went to the game's key handler"


def test_a_wedged_reader_fails_the_probe_quickly_and_a_quiet_healthy_one_passes(real):
    w, _, _, start_reader = real
    start_reader()
    pp.configure(w, reader_wedged=True)
    t = time.monotonic()
    assert process._speech_echo_probe() is False
    assert time.monotonic() - t < 3.5
    pp.configure(w, reader_wedged=False)
    t = time.monotonic()
    assert process._speech_echo_probe() is True, "the reader spoke the marker at a silent login screen"
    assert time.monotonic() - t < 2.0
    assert "Screen reader check." in run_control.spoken(w)


def test_without_a_reader_the_process_check_answers_false(real):
    w, _, _, start_reader = real
    assert process.nvda_process_alive() is False
    reader = start_reader()
    assert process.nvda_process_alive() is True
    reader.kill()
    reader.wait(5)
    assert wait_until(lambda: not process.nvda_process_alive(), 3.0)


RECORDER = """#!{python}
import json, sys
with open({out!r}, "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
"""


def test_a_quoted_path_reaches_the_player_intact_and_a_wav_goes_to_playsound(game, tmp_path, monkeypatch):  # noqa: F811
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    out = tmp_path / "played.jsonl"
    ps = bin_dir / "powershell"
    ps.write_text(RECORDER.format(python=sys.executable, out=str(out)))
    ps.chmod(0o755)
    monkeypatch.setenv("PATH", f"{bin_dir}{os.pathsep}{os.environ['PATH']}")
    corvel.playfile("it's ; $(x) here.mp3")
    assert wait_until(lambda: out.exists() and out.read_text().strip(), 5.0)
    args = json.loads(out.read_text().strip().splitlines()[0])
    assert args[0] == "-c"
    assert args[1].startswith("(New-Object Media.SoundPlayer '") and args[1].endswith("it''s ; $(x) here.mp3').PlaySync()")
    assert f"'{corvel._root.BOT_ROOT}/it''s" in args[1], "a relative path lies below the root folder"
    corvel.playfile(str(tmp_path / "ALARM.WAV"))
    assert wait_until(lambda: ("ALARM.WAV", 0x20001) in run_control.sounds(game), 3.0)
    assert len(out.read_text().strip().splitlines()) == 1, "a WAV never starts the player"


def test_without_powershell_the_failure_is_printed_and_the_caller_carries_on(run_py, bot_root, tmp_path):
    empty = tmp_path / "nothing"
    empty.mkdir()
    r = run_py("import corvel, time\n"
               "corvel.playfile('alert.mp3')\n"
               "time.sleep(1.0)\n"
               "print('after')\n", root=bot_root, env={"PATH": str(empty)})
    assert r.returncode == 0, r.stderr
    assert "[playfile] Could not play alert.mp3: " in r.stdout
    assert r.stdout.strip().endswith("after")
