"""Session life against the practice world: a death and its recovery through scripts/mortal.py, the
login walk from the game's dialogs and screens, and who is logged in. Each flow runs in a fresh
process with a root aimed at the world."""

from __future__ import annotations

import shutil
from pathlib import Path

import pytest

from run_flows import UNTIL_STOPPED, WHOLE_LINE_PRINT, StopWhen, run_root
from practice_world import clock, outage
from practice_world import run_control as rc
from practice_world.commands import char_panel, death, health, login, speech_game

pytest_plugins = ["practice_fixtures"]

MORTAL = Path(__file__).resolve().parents[2] / "examples" / "scripts" / "mortal.py"
VK_F9, VK_F10 = 120, 121


@pytest.fixture
def root(tmp_path, world):
    return run_root(tmp_path, world)


def run(run_py, root, code, timeout=90):
    return run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + code, root=root, timeout=timeout)


def lines_with(out: str, start: str) -> list[str]:
    return [l[len(start):].strip() for l in out.splitlines() if l.startswith(start)]


# ---- death and recovery ----------------------------------------------------------------------------

def kill_on_f9(world, species="Forest Wolf"):
    """F9 from the script kills the character, as the game would at any moment; F10 reads an old kill
    line out again."""
    def on_key(ctx, ev):
        if not ev.down:
            return
        if ev.vk == VK_F9:
            death.area(ctx.state).deaths.append(species)
            ctx.speak(f"You were killed by {species}")
            for line in death.open_menu(ctx.state):
                ctx.speak(line)
        elif ev.vk == VK_F10:
            ctx.speak(f"You were killed by {species}")
    world.on("key", on_key)


DEATH_SCRIPT = """
corvel.start()
corvel.stats._reset()
corvel.enable_regen()
corvel.disable_pet_regen()
resumed = []
def resume():
    resumed.append(corvel.current_map())
    corvel.timewait(RESUME_WAIT)
evt = corvel.enable_auto_resurrect(resume)
g0 = corvel.actions._death_generation
# The recovery's state as the respawn menu's prompt is heard: the kill line before it has been handled,
# and no respawn can have been seen yet. Without a prompt (an old kill line only), a second on.
during = []
corvel.add_handler("^Please select your respawn method", lambda m: during.append(
    (not evt.is_set(), corvel.actions._death_recovering.is_set())))
corvel.timewait(0.5)
PRE
corvel.keypress(KEY)
corvel.timewait(1.0)
print("recovering", *(during[0] if during else (not evt.is_set(), corvel.actions._death_recovering.is_set())))
print("done", evt.wait(40))
print("gen", corvel.actions._death_generation - g0)
print("resumed", resumed)
print("regen", corvel.health._regen_enabled, corvel.health._pet_regen_enabled)
print("after", corvel.actions._death_recovering.is_set(), corvel.actions._respawn_done.is_set())
print("deaths counted", corvel.stats._S["deaths"])
corvel.stop()
"""


def death_script(key=VK_F9, resume_wait=0.0, pre=""):
    return (DEATH_SCRIPT.replace("KEY", "'f9'" if key == VK_F9 else "'f10'")
            .replace("RESUME_WAIT", str(resume_wait)).replace("PRE", pre))


# The map heard, and the read gate settled on it, as after a while on the map: the HP can be read.
MAP_SETTLED = """
corvel.keypress('e')
for _ in range(250):
    if corvel.current_map():
        break
    corvel.timewait(0.02)
corvel.memsafe.safe_to_read("hp")     # the read gate sees the map ...
corvel.memsafe._age_map_change(12.0)  # ... and it has settled
print("gate open", corvel.memsafe.safe_to_read("hp"))
"""


def test_a_death_respawns_in_the_city_once_resumes_once_and_restores_the_switches(run_py, root, world):
    shutil.copy(MORTAL, root / "scripts" / "mortal.py")
    kill_on_f9(world)
    r = run(run_py, root, death_script())
    out = r.stdout
    assert "recovering True True" in out
    assert "done True" in out
    assert "gen 1" in out
    assert "deaths counted 1" in out
    assert lines_with(out, "resumed") == ["['Brightwater']"]
    assert "regen True False" in out, "on at the death: on again; off at the death: left off"
    assert "after False True" in out
    assert death.area(world.state).respawns == 1
    assert world.state.player.hp == world.state.player.max_hp
    assert "Died \u2014 resurrecting" in rc.spoken(world)
    assert out.count("character DIED at (") == 1
    assert "confirmed the respawn dialog" not in out  # mortal.py did the menu work, not the login's routine


def test_the_example_respawn_takes_when_the_menu_speaks_each_row_late(run_py, root, world):
    # A busy computer: each row is heard only after the next step of a timed search has begun.
    shutil.copy(MORTAL, root / "scripts" / "mortal.py")
    kill_on_f9(world)
    death.configure(world, row_after=0.5)
    r = run(run_py, root, death_script())
    out = r.stdout
    assert "done True" in out
    assert death.area(world.state).respawns == 1, out[-3000:]
    assert "the respawn did not take" not in out
    with world.lock:
        assert world.state.map_id == death.CITY_MAP


def test_an_old_kill_line_while_alive_only_logs(run_py, root, world):
    shutil.copy(MORTAL, root / "scripts" / "mortal.py")
    kill_on_f9(world)
    world.set_player(hp=1500)
    health.set_stock(world, red=0)     # the health thread's potions would lift the figure
    code = death_script(key=VK_F10, pre=MAP_SETTLED).replace('print("done", evt.wait(40))',
                                                             'print("done", evt.is_set())')
    r = run(run_py, root, code)
    out = r.stdout
    assert "gate open True" in out
    assert "recovering False False" in out
    assert "gen 0" in out
    assert "deaths counted 0" in out
    assert "ignored a 'you were killed' line \u2014 memory HP reads 1500 (alive); this is a re-read of old chat " \
           "history, not a death" in out
    assert death.area(world.state).respawns == 0
    assert "Died \u2014 resurrecting" not in rc.spoken(world)


def test_a_death_during_the_resume_respawns_again_without_a_second_resume(run_py, root, world):
    shutil.copy(MORTAL, root / "scripts" / "mortal.py")
    kill_on_f9(world)
    death.configure(world, again_after=1.0)
    r = run(run_py, root, death_script(resume_wait=4.0))
    out = r.stdout
    assert "done True" in out
    assert "gen 2" in out
    assert "deaths counted 1" in out, "a death on the walk home is respawned, not counted again"
    assert lines_with(out, "resumed") == ["['Brightwater']"], "the routine is not called again"
    assert "died during the walk home \u2014 resurrecting and staying put; the patrol will route from here" in out
    assert "Died again on the way back. Resurrecting." in rc.spoken(world)
    assert death.area(world.state).respawns == 2
    assert "after False True" in out


# Dead again the moment the first respawn is done, before the recovery looks for a death since: the
# seam holds the recovery there until the game's menu line has been heard.
DIE_AGAIN_AFTER_RESPAWN = """
import time as _time
def _die_again():
    corvel.actions._set_after_first_respawn(None)
    corvel.keypress('f9')
    end = _time.monotonic() + 10.0
    while not corvel.actions._death_again.is_set() and _time.monotonic() < end:
        _time.sleep(0.02)
    print("dead again", corvel.actions._death_again.is_set())
corvel.actions._set_after_first_respawn(_die_again)
"""


def test_a_death_right_after_the_respawn_runs_the_respawn_again_and_says_so(run_py, root, world):
    shutil.copy(MORTAL, root / "scripts" / "mortal.py")
    kill_on_f9(world)
    r = run(run_py, root, death_script(pre=DIE_AGAIN_AFTER_RESPAWN))
    out = r.stdout
    assert "dead again True" in out
    assert "done True" in out
    assert "died AGAIN on the way home \u2014 running the respawn once more (round 2)" in out
    assert "Died again on the way back. Resurrecting." in rc.spoken(world)
    assert death.area(world.state).respawns == 2
    assert lines_with(out, "resumed") == ["['Brightwater']"], "resumed once, after the second respawn"
    assert "after False True" in out


def test_a_death_while_the_respawn_script_waits_on_the_city_map_runs_the_respawn_again(run_py, root, world):
    # A respawn script that lingers once the city's position line came, as one waiting for the map
    # to finish loading does; the game kills the character again in that time.
    (root / "scripts" / "mortal.py").write_text(MORTAL.read_text() + "timewait(3.0)\n", encoding="utf-8")
    kill_on_f9(world)
    death.configure(world, again_after=1.0)
    r = run(run_py, root, death_script())
    out = r.stdout
    assert "done True" in out
    assert "died AGAIN on the way home \u2014 running the respawn once more (round 2)" in out
    assert "Died again on the way back. Resurrecting." in rc.spoken(world)
    a = death.area(world.state)
    assert a.respawns == 2, "the second death is respawned in the same recovery"
    assert len(a.died_at) == 2 and a.respawned_at[-1] > a.died_at[-1]
    assert lines_with(out, "resumed") == ["['Brightwater']"], "resumed once, after the second respawn"


DEAD_FOR_GOOD = "The respawn did not take; the character is still dead."

# A farm loop that presses on whenever no recovery runs, until the bot ends the run; the abort reaches
# the script as SystemExit.
STAYS_DEAD_SCRIPT = """
corvel.start()
corvel.enable_regen()
evt = corvel.enable_auto_resurrect()
corvel.timewait(0.5)
corvel.keypress('f9')
try:
    for _ in range(600):
        if evt.is_set():
            corvel.keypress('w')
        corvel.timewait(0.1)
    print("never stopped")
except SystemExit as e:
    print("ended:", e)
import time
for _ in range(200):          # the recovery ends once the stop it asked for has run
    if evt.is_set():
        break
    time.sleep(0.05)
print("event set", evt.is_set(), "recovering", corvel.actions._death_recovering.is_set())
print("regen", corvel.health._regen_enabled)
"""


def timed_speech(world) -> list[tuple[float, str]]:
    """What reaches the reader, with the world's time of each."""
    said: list[tuple[float, str]] = []
    world.desktop.speak_gate = lambda text: said.append((clock.now(), text))
    return said


def stays_dead(run_py, root, world) -> tuple[str, list[tuple[float, str]]]:
    said = timed_speech(world)
    kill_on_f9(world)
    r = run(run_py, root, STAYS_DEAD_SCRIPT, timeout=120)
    out = r.stdout
    # The bot ended the run itself, and its end says so, with the cause it said (never "aborted by user").
    assert "ended: The bot stopped the run: The respawn did not take; the character is still dead." in out, \
        out[-3000:]
    assert "event set True recovering False" in out
    assert "regen False" in out, "a stopped run switches no care back on"
    texts = [t for _, t in said]
    assert texts.count(DEAD_FOR_GOOD) == 1, texts
    assert "Bot stopped." in texts[texts.index(DEAD_FOR_GOOD):]
    gave_up = next(t for t, text in said if text == DEAD_FOR_GOOD)
    a = death.area(world.state)
    assert a.respawns == 0 and death.is_dead(world.state)
    late = [(round(t - gave_up, 2), vk) for t, vk, _rep in a.keys_while_dead if t > gave_up]
    assert not late, f"keys reached the respawn menu after the give-up (seconds after, key): {late}"
    return out, said


def test_a_respawn_that_does_not_take_runs_again_then_says_so_once_and_stops_the_run(run_py, root, world):
    shutil.copy(MORTAL, root / "scripts" / "mortal.py")
    death.rename_row(world, death.CITY_ROW, "Return to the City")   # the script looks for the old name
    out, said = stays_dead(run_py, root, world)
    assert out.count("the respawn did not take; running the respawn script again (try ") == 3
    assert death.area(world.state).keys_while_dead, "the respawn script tried the menu"


def test_a_missing_respawn_script_is_said_at_the_death_and_the_run_stops(run_py, root, world):
    out, said = stays_dead(run_py, root, world)
    texts = [t for _, t in said]
    assert texts.count("There is no respawn script, scripts/mortal.py, so the character cannot be respawned.") == 1
    assert texts.index("Died \u2014 resurrecting") < texts.index(DEAD_FOR_GOOD)
    assert "Exception in thread corvel-death-recovery" not in out


# ---- the login walk --------------------------------------------------------------------------------

LOGIN_SCRIPT = """
corvel.agentlink.attach_enumerate_only()
r = corvel.actions.login_to_game()
print("result", r is corvel.actions.NO_LOGIN_NEEDED and "NO_LOGIN_NEEDED" or r)
print("flags", corvel.login_in_progress.is_set(), corvel.game_disconnected.is_set())
"""

ALLOWED_BEFORE_WORLD = {83, 87, 13, 38, 40, 9}   # s, w, enter, up, down, tab


def keys_down(world):
    return [k.vk for k in world.keys if k.down]


def test_from_the_connection_error_dialog_the_walk_logs_in_with_allowed_keys_only(run_py, root, world):
    outage.disconnect(world)
    r = run(run_py, root, LOGIN_SCRIPT)
    out = r.stdout
    assert "result True" in out
    assert "flags False False" in out
    assert "the game is sitting on the 'Connection error' dialog \u2014 choosing 'Return to login'" in out
    assert "login complete; world loaded" in out
    assert rc.screen(world) == "world"
    la = login.area(world.state)
    assert la.typed == "" and la.entered == []
    pressed = keys_down(world)
    first_world_key = pressed.index(86)          # "v": the first key once the world is proven
    assert set(pressed[:first_world_key]) <= ALLOWED_BEFORE_WORLD
    assert login.ATTACK_MODES[la.attack_mode] == "pacifist mode with counterattack"
    said = rc.spoken(world)
    assert said[0] == "Logging back in." and "Logged back in." in said


THREE = [("Ardent", 45, "2026-01-02"), ("Bramble", 12, "2025-11-30"), ("Cinder", 30, "2026-02-14")]


@pytest.mark.parametrize("characters, wanted", [
    (THREE[:1], "Ardent"),      # one character: always the first row, heard as the list opened
    (THREE, "Ardent"),          # the wanted one first of three
    (THREE, "Cinder"),          # last of three
], ids=["one", "first-of-three", "last-of-three"])
def test_the_walk_enters_the_world_as_the_wanted_character_wherever_its_row_stands(
        run_py, tmp_path, world, characters, wanted):
    root = run_root(tmp_path, world, extra=f"[login]\nchar_name = {wanted}\n")
    login.show(world, "login")
    login.configure(world, characters=characters)
    r = run(run_py, root, LOGIN_SCRIPT)
    assert "result True" in r.stdout
    la = login.area(world.state)
    assert la.logged_in_as == [wanted]
    assert la.entered == [], "no Enter on a create row"
    assert rc.screen(world) == "world"


def test_in_the_world_no_login_is_needed_and_nothing_is_pressed(run_py, root, world):
    r = run(run_py, root, LOGIN_SCRIPT)
    assert "result NO_LOGIN_NEEDED" in r.stdout
    assert world.keys == []
    assert rc.spoken(world) == ["Logging back in."]


def test_a_focused_account_box_gets_no_letter_and_the_walk_gives_up(run_py, root, world):
    outage.disconnect(world)
    login.configure(world, return_focus="account")   # "Return to login" lands in the account box
    r = run(run_py, root, LOGIN_SCRIPT)
    assert "result False" in r.stdout
    assert "flags False False" in r.stdout
    assert login.area(world.state).typed == ""
    pressed = keys_down(world)
    after_dialog = pressed[max(i for i, vk in enumerate(pressed) if vk == 13) + 1:]
    assert not [vk for vk in after_dialog if vk in (83, 87)], "no letter once the box has the focus"
    assert "a text box has the focus, and the letter would be typed into it" in r.stdout


def test_a_dead_login_respawns_in_the_city(run_py, root, world):
    login.show(world, "login")
    login.configure(world, dead_login=True)
    r = run(run_py, root, LOGIN_SCRIPT, timeout=120)
    out = r.stdout
    assert "result True" in out
    assert "logged in DEAD \u2014 the respawn menu is up; respawning back to the city" in out
    assert "confirmed the respawn dialog" in out
    assert death.area(world.state).respawns == 1
    assert world.state.map_name == "Brightwater"
    assert "Logged in dead. Respawning." in rc.spoken(world)


# ---- who is logged in --------------------------------------------------------------------------------

def test_identity_readers_against_the_game(run_py, root, world):
    world.set_player(name="")
    char_panel.configure(world, line="Private chat Bob says: Mallory,999;hi")
    code = """
corvel.agentlink.attach_enumerate_only()
print("agent", corvel.actions._read_char_id_via_injector())
print("panel", corvel.actions._read_char_identity())
"""
    r = run(run_py, root, code)
    assert "agent (None, '104233')" in r.stdout
    assert "panel (None, None)" in r.stdout, "another player's chat is not the panel"
    escapes = [k for k in world.keys if k.down and k.vk == 27]
    assert escapes == [], "no panel spoke, so no Escape opened the game menu"


def test_an_agent_id_of_zero_falls_back_to_the_panel_at_the_start(run_py, root, world):
    world.set_player(id="0")
    r = run(run_py, root, "corvel.start()\ncorvel.stop()\n")
    assert r.returncode == 0
    assert char_panel.area(world.state).opened >= 1, "the run start read the character panel"


# ---- the way back that does not arrive --------------------------------------------------------------

def test_a_patrol_left_in_the_city_by_a_death_says_at_once_where_it_stands_and_walks_no_farm_waypoint(
        run_py, root, world):
    from practice_world.maps import enter_map, load_maps
    enter_map(world, load_maps()[12], tile=(60, 45))     # respawned in Brightwater; the farm is Old Quarry
    r = run(run_py, root, """
import time
corvel.start()
corvel.keypress('e')
t0 = time.monotonic()
ways = []
def way_back():
    ways.append(corvel.current_map())
    return False                                       # the walk back did not arrive
print("patrol", corvel.farm_patrol("Quarry", on_off_map=way_back, watchdog_min=5,
                                   stop_when=lambda: time.monotonic() - t0 > 6))
print("ways back", len(ways))
corvel.stop()
""")
    said = rc.spoken(world)
    assert "Not back on the farm. I am on Brightwater at 60, 45: the way back did not arrive." in said, r.stdout
    assert said.count("Not back on the farm. I am on Brightwater at 60, 45: the way back did not arrive.") == 1
    with world.lock:
        assert world.state.map_id == 12 and world.state.player.tile == (60, 45), "no farm waypoint walked here"
        assert not [k for k in world.state.keys if k.down and k.vk in (65, 68, 83, 87)], "no walking key"
    assert "patrol stop_when" in r.stdout


def test_a_patrol_that_never_heard_where_the_character_stands_says_so_and_names_no_tile(run_py, root, world):
    speech_game.configure(world, answers=False)          # the game says no position line at all
    stop = StopWhen(world, root, lambda: any(s.startswith("Not back on the farm.") for s in rc.spoken(world)))
    r = stop.run(run_py, "import corvel\n" + WHOLE_LINE_PRINT + UNTIL_STOPPED + """
corvel.start()
t0 = corvel._base.monotonic()
print("patrol", corvel.farm_patrol("Quarry", watchdog_min=5,
                                   stop_when=lambda: stopped() or corvel._base.monotonic() > t0 + 60))
corvel.stop()
""")
    off_map = [s for s in rc.spoken(world) if s.startswith("Not back on the farm.")]
    assert off_map == ["Not back on the farm. I cannot tell where I am: this farm has no way back."], r.stdout
    assert "at (0,0)" not in r.stdout and "unknown map" not in r.stdout, r.stdout
    with world.lock:
        assert not [k for k in world.state.keys if k.down and k.vk in (65, 68, 83, 87)], "no walking key"


def test_a_death_that_ends_the_patrols_walk_back_raises_no_off_the_map_alarm_while_it_respawns(
        run_py, root, world):
    from practice_world.maps import enter_map, load_maps
    shutil.copy(MORTAL, root / "scripts" / "mortal.py")
    enter_map(world, load_maps()[12], tile=(60, 45))     # back in Brightwater after a trip; the farm is Old Quarry
    kill_on_f9(world)
    said = timed_speech(world)
    r = run(run_py, root, """
import time
corvel.start()
corvel.keypress('e')
evt = corvel.enable_auto_resurrect()
t0 = time.monotonic()
ways = []
def way_back():
    ways.append(corvel.current_map())
    if len(ways) == 1:
        corvel.keypress('f9')                          # the game kills the character on the walk back
        while evt.is_set() and time.monotonic() - t0 < 10:
            time.sleep(0.01)
    return False                                       # the walk back did not arrive
print("patrol", corvel.farm_patrol("Quarry", on_off_map=way_back, watchdog_min=5,
                                   stop_when=lambda: len(ways) > 1 and evt.is_set() or time.monotonic() - t0 > 40))
print("ways back", len(ways))
corvel.stop()
""", timeout=120)
    a = death.area(world.state)
    assert len(a.died_at) == 1 and len(a.respawned_at) == 1, r.stdout[-3000:]
    died, respawned = a.died_at[0], a.respawned_at[0]
    alarms = [(round(t - died, 2), text) for t, text in said
              if text.startswith("Not back on the farm.") and died <= t <= respawned]
    assert not alarms, f"said while the character respawned (seconds after the death, text): {alarms}"
    assert "ways back 2" in r.stdout, r.stdout[-3000:]
