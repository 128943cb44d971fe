"""A run's start and stop, the abort and pause pump, and the start-time handlers, against the
practice world. Each flow runs in a fresh process (a run loads the root's settings)."""

from __future__ import annotations

import json
import os
import threading
import time

import pytest

import corvel
from desktop_fixtures import game  # noqa: F401  (fixture)
from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world import outage
from practice_world import run_control as rc
from practice_world.commands import login

pytest_plugins = ["practice_fixtures"]

SND_FLAGS = 0x00020000 | 0x0001  # SND_FILENAME | SND_ASYNC
# The two speech handlers of player detection (its target-line and info-line shapes) that every start
# installs beside run control's own.
PLAYER_HANDLERS = 2
HEALTH_HANDLERS = 1  # the health thread's potion count line, from its start to its stop
CHAT_HANDLERS = 1  # the auto-reply's private-message handler (auto_reply is on unless set off); each start replaces it
DEATH_HANDLERS = 2  # the death watch's kill line and respawn menu, from the start to the stop


@pytest.fixture
def root(tmp_path, world):
    r = run_root(tmp_path, world)
    (r / "sounds").mkdir()
    for cue in ("pause", "on"):
        (r / "sounds" / f"{cue}.wav").write_bytes(b"RIFF")
    return r


def run(run_py, root, code):
    return run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + code, root=root)


def test_a_start_sweeps_every_folder_it_writes_atomically_of_what_killed_saves_left(run_py, root, world):
    stale = time.time() - 300                      # a writer killed minutes ago
    left = {"cache": "session.json", os.path.join("scripts", "wall"): "shop_prices.json",
            "updates": "PENDING.json"}
    made = []
    for folder, name in left.items():
        (root / folder).mkdir(parents=True, exist_ok=True)
        p = root / folder / f"{name}.tmp.{os.getpid()}.7"
        p.write_text("{", encoding="utf-8")
        os.utime(p, (stale, stale))
        made.append(p)
    in_flight = root / "cache" / f"cloud_hello.json.tmp.{os.getpid()}.8"   # a live writer's, just begun
    in_flight.write_text("{", encoding="utf-8")
    keep = root / "cache" / "session.json"
    keep.write_text("{}", encoding="utf-8")
    run(run_py, root, "corvel.start()\ncorvel.stop()\n")
    assert [p for p in made if p.exists()] == []
    assert in_flight.exists() and keep.exists()


def test_start_in_the_world_then_stop_ends_the_run(run_py, root, world):
    r = run(run_py, root, """
corvel.start()
print("loaded", corvel.world_is_loaded(), corvel._abort_flag)
corvel.stop()
print("aborted", corvel._abort_flag)
try:
    corvel.check_abort()
except SystemExit as e:
    print("exit:", e)
""")
    assert "loaded True False" in r.stdout
    assert "aborted True" in r.stdout
    assert "exit: Script aborted by user." in r.stdout
    # The hotkey listener announces itself from its own thread, so its line may come at any point.
    said = [t for t in rc.spoken(world) if not t.startswith("Background mode hotkey ready")]
    assert said[-1] == "Bot stopped."
    # The world's screen reader took every text, and the stand-in desktop shows each once on the console.
    assert r.stdout.count("[speak] Bot stopped.") == 1
    assert "CANNOT SPEAK" not in r.stdout
    assert not any(t.startswith(("Logging in", "I cannot log in")) for t in rc.spoken(world))


@pytest.mark.parametrize("screen", [rc.login_screen, rc.character_select])
def test_start_at_a_login_screen_hands_it_to_the_login_walk(run_py, root, world, screen):
    screen(world)
    r = run(run_py, root, """
corvel.start()
print("loaded", corvel.world_is_loaded())
corvel.stop()
""")
    assert "loaded True" in r.stdout
    said = rc.spoken(world)
    assert said[:2] == ["Logging in.", "Logging back in."]
    assert "Logged back in." in said and "Logged in." in said
    assert rc.screen(world) == "world"
    assert login.area(world.state).typed == "" and login.area(world.state).entered == []


def test_a_login_screen_that_never_answers_asks_for_a_hand_login_without_a_blind_enter(run_py, root, world):
    rc.login_screen(world)
    world.set_state(handler_takes=False)     # the client takes no key: nothing is ever announced
    r = run(run_py, root, """
corvel.start()
print("loaded", corvel.world_is_loaded())
corvel.stop()
""")
    assert "loaded False" in r.stdout
    said = rc.spoken(world)
    assert said[:1] == ["Logging in."]
    assert "I cannot log in. Please log in by hand." in said
    assert "Logged in." not in said
    # On these screens a wrong Enter changes the language or the saved account: none without a row.
    assert not [k for k in world.keys if k.vk == 13]
    assert world.desktop.requests_for("input") == []


@pytest.mark.time_scale(1)  # how long the user waits, in real seconds
def test_with_no_game_on_the_agent_port_the_start_says_so_naming_the_port_and_what_to_check(run_py, root, world):
    outage.game_gone(world)                  # no client, no agent in it; Windows is still there
    line = (f"Nothing answers on the game agent port, {world.host} port {world.port}. Check that the game is "
            "running, and the agent port in config.ini.")
    heard_after: list[float] = []

    def listen(t0):
        if world.wait_until(lambda: line in rc.spoken(world), 60.0):
            heard_after.append(time.monotonic() - t0)

    listener = threading.Thread(target=listen, args=(time.monotonic(),), daemon=True)
    listener.start()
    r = run(run_py, root, """
corvel.start()
corvel.stop()
""")
    listener.join(5)
    assert heard_after, rc.spoken(world)
    assert heard_after[0] < 15.0, "said within 15 s of the script's start"
    assert f"nothing answers on the agent port {world.host}:{world.port} yet" in r.stdout
    assert "install_agent" not in r.stdout, "no tool this project does not have"


def test_world_is_loaded_cannot_tell_without_an_agent(run_py, tmp_path):
    r = run_py.ok("import corvel\nprint(corvel.world_is_loaded(), corvel._ensure_world_loaded())",
                  root=tmp_path)
    assert r.stdout.splitlines()[-1] == "None False"


def test_user_pause_holds_three_threads_with_one_announcement_each_way(run_py, root, world):
    r = run(run_py, root, """
import threading, time
corvel.start()
corvel.cfg_set("game_paused", "true")
corvel.check_abort()                      # lower case does not pause
corvel.cfg_set("game_paused", "True")
done = []
def waiter():
    corvel.check_abort()
    done.append(time.monotonic())
threads = [threading.Thread(target=waiter) for _ in range(3)]
for t in threads: t.start()
time.sleep(0.5)
print("held", len(done))
released = time.monotonic()
corvel.cfg_set("game_paused", "False")
for t in threads: t.join(5)
print("left", len(done), max(d - released for d in done) < 1.0)
corvel.stop()
""")
    assert "held 0" in r.stdout
    assert "left 3 True" in r.stdout
    assert r.stdout.count("Paused by user.") == 1
    assert r.stdout.count("Resumed by user.") == 1
    said = rc.spoken(world)
    assert said.count("Bot paused.") == 1 and said.count("Bot resumed.") == 1
    assert rc.sounds(world) == [("pause.wav", SND_FLAGS), ("on.wav", SND_FLAGS)]


def test_abort_inside_a_pause_does_not_silence_the_next_runs_pause(run_py, root, world):
    r = run(run_py, root, """
import threading, time
def held():
    try:
        corvel.check_abort()
    except SystemExit as e:
        print("ended:", e)
corvel.start()
corvel.cfg_set("game_paused", "True")
t = threading.Thread(target=held); t.start()
time.sleep(0.3)
corvel.stop()
t.join(5)
time.sleep(corvel._ANNOUNCE_MIN_GAP + 0.1)   # past the gap that quiets a repeated announcement
corvel.start()
print("announced after start", corvel._pause_announced)
corvel.cfg_set("game_paused", "True")
t = threading.Thread(target=held); t.start()
time.sleep(0.3)
corvel.cfg_set("game_paused", "False")
t.join(5)
corvel.stop()
""")
    assert "ended: Script aborted by user." in r.stdout
    assert "announced after start False" in r.stdout
    assert rc.spoken(world).count("Bot paused.") == 2


def test_a_second_start_leaves_one_set_of_handlers(run_py, root, world):
    r = run(run_py, root, """
before = corvel.speech._standing_handler_count()
corvel.start(); first = corvel.speech._standing_handler_count(); corvel.stop()
corvel.start(); second = corvel.speech._standing_handler_count()
print("added", first - before, "again", second - first, corvel._start_handler_registrations())
corvel.inject_speech("Server maintenance tonight: disconnections are inevitable.")
corvel.inject_speech("Connection error. Return to login")
print("disconnected", corvel.game_disconnected.is_set())
corvel.stop()
""")
    # Run control's five handlers, player detection's pair (each start replaces the pair), the
    # health thread's count line (each stop removes it), the auto-reply's handler and the death
    # watch's pair (each stop removes it).
    assert f"added {5 + PLAYER_HANDLERS + HEALTH_HANDLERS + CHAT_HANDLERS + DEATH_HANDLERS} again 0 1" in r.stdout
    assert "disconnected True" in r.stdout
    warning = ("Game server maintenance announced. Expect a disconnection; the client will need "
               "restarting and logging in afterwards.")
    assert rc.spoken(world).count(warning) == 1
    assert r.stdout.count("MAINTENANCE ANNOUNCED by the game: Server maintenance tonight") == 1
    assert r.stdout.count("connection-loss phrase heard: 'Connection error'") == 1


def test_start_after_clear_handlers_registers_the_start_handlers_again_once(run_py, root, world):
    r = run(run_py, root, """
before = corvel.speech._standing_handler_count()
corvel.start(); one_set = corvel.speech._standing_handler_count() - before; corvel.stop()
corvel.clear_handlers()
corvel.start(); after_clear = corvel.speech._standing_handler_count(); corvel.stop()
corvel.start(); again = corvel.speech._standing_handler_count()
print("sets", one_set, after_clear, again, corvel._start_handler_registrations())
corvel.inject_speech("Server maintenance tonight")
corvel.inject_speech("Connection error")
print("disconnected", corvel.game_disconnected.is_set())
corvel.stop()
""")
    sets = next(l for l in r.stdout.splitlines() if l.startswith("sets ")).split()
    one_set, after_clear, again, registrations = map(int, sets[1:])
    assert one_set == 5 + PLAYER_HANDLERS + HEALTH_HANDLERS + CHAT_HANDLERS + DEATH_HANDLERS
    assert after_clear == one_set, "the start after clear_handlers registers the whole set again"
    assert again == after_clear, "a start that finds them registered adds none"
    assert registrations == 2
    assert "disconnected True" in r.stdout
    warning = ("Game server maintenance announced. Expect a disconnection; the client will need "
               "restarting and logging in afterwards.")
    assert rc.spoken(world).count(warning) == 1
    assert r.stdout.count("connection-loss phrase heard: 'Connection error'") == 1


def test_password_box_during_a_login_walk_is_not_a_disconnection(run_py, root, world):
    r = run(run_py, root, """
corvel.start()
corvel.login_in_progress.set()
corvel.inject_speech("Password input box")
print("during login", corvel.game_disconnected.is_set())
corvel.login_in_progress.clear()
corvel.inject_speech("password input box")
print("after", corvel.game_disconnected.is_set())
corvel.stop()
""")
    assert "during login False" in r.stdout
    assert "after True" in r.stdout


# The pump's in-process checks run against the practice desktop, whose game window has the focus, so
# the focus stage lets every call through.
@pytest.mark.parametrize("flag", ["abort_script"])
def test_abort_setting_is_exact(flag, game):
    saved = corvel.config.get(flag)
    try:
        corvel.cfg_set(flag, "true")
        corvel.check_abort()  # lower case does not abort
        corvel.cfg_set(flag, "True")
        with pytest.raises(SystemExit, match="Script aborted by user."):
            corvel.check_abort()
    finally:
        corvel.cfg_set(flag, "" if saved is None else saved)


@pytest.mark.time_scale(1)   # measures the wait in real time
def test_timewait_returns_on_time(game):
    for seconds in (0, -1):
        t0 = time.monotonic()
        corvel.timewait(seconds)
        assert time.monotonic() - t0 < 0.05
    t0 = time.monotonic()
    corvel.sleep(0.3)
    elapsed = time.monotonic() - t0
    assert 0.3 <= elapsed < 0.6


# The modules' run state a script can read, each row (submodule, attribute), that the start itself
# does not change (the read gate's refusals, say, depend on whether the map is known yet); a short farm
# leaves its traces in some: hazard zones armed and left declared, a player seen, a pause announced.
RUN_STATE = [
    ("patrol", "_hazard_zones"), ("shared_state", "_pause_depth"), ("health", "_hp_potions_consumed"),
    ("health", "_mp_potions_consumed"), ("health", "_presses_unanswered"), ("buffs", "_cont_heal_last_used"),
    ("buffs", "_conditional_last_used"), ("actions", "_player_names"), ("actions", "_prof_skill_uses"),
    ("actions", "_bag_load"), ("actions", "_last_restock_failure"), ("actions", "_hotkey_unbound"),
    ("actions", "_debuff_remove_pending"), ("procs", "_critical_chain"), ("", "_pause_announced"), ("", "_dc_since"), ("", "_dc_relaunch_tried"),
    ("", "_grace_unfocused_since"),
]


def test_a_second_start_in_one_process_begins_as_a_fresh_process_does(run_py, root, world):
    rows = repr(RUN_STATE)
    r = run(run_py, root, f"""
import json
ROWS = {rows}
def table():
    out = {{}}
    for sub, name in ROWS:
        owner = getattr(corvel, sub) if sub else corvel
        out[(sub + "." if sub else "") + name] = repr(getattr(owner, name))
    return out
corvel.start()
first = table()
corvel.enable_hazard_escape((40, 48, 40, 48), (60, 62, 10, 12))
corvel.disable_hazard_escape()
corvel.actions._note_player("Brannoc", "target")
corvel._announce_pause_once("test", "Bot paused.", "Paused.")
farmed = table()
corvel.stop()
corvel.start()
second = table()
corvel.stop()
print("CHANGED", json.dumps(sorted(k for k in first if farmed[k] != first[k])))
print("DIFF", json.dumps({{k: [first[k], second[k]] for k in first if second[k] != first[k]}}))
""")
    changed = json.loads(r.stdout.split("CHANGED ", 1)[1].splitlines()[0])
    diff = json.loads(r.stdout.split("DIFF ", 1)[1].splitlines()[0])
    assert "patrol._hazard_zones" in changed   # the farm left its traces for the second start to clear
    assert diff == {}
