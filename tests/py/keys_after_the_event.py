"""The table of every errand and walk that presses keys, each overtaken in the middle by a death and by a
closed game that the run relaunches: not one of its keys reaches the game after the event. Its rows run
in four files by kind (test_keys_after_the_event_*.py): each row takes up to a minute, and a worker
holds a file whole. Each row runs in a fresh process against the practice farm and its city
(death_fixtures.py); the script presses the world's mark key
(F12) where the errand begins, and the world makes the event come on a chosen key-down of the errand
after it (practice_world/commands/key_moment.py). The script says "errand over" once the errand has
returned; the respawn script answers the menu only after that, so every key the game took between the
event and that line is the errand's.

Judged from the world's record of keys: after a death, no key-down reached the game from the moment the
death could have travelled to the engine until the errand returned; after a close, no key went out for
the gone game from the moment the run said it was restarting it until the client was started again, the
login found every screen as it left it, and the relaunched client took no key from the moment its
character stood in the world again and the relaunch had ended until the errand returned.
"""

from __future__ import annotations

import dataclasses
import shutil
import subprocess
import threading
import time
from pathlib import Path

import pytest

from chain_fixtures import TEST_CHAIN
from death_fixtures import QUARRY, fresh_root, output
from practice_world import client, clock
from practice_world import run_control as rc
from practice_world.commands import bag, key_moment, login, repair
from practice_world.maps import enter_map, load_maps
from run_flows import START_AND_LOCATE, script_env
from conftest import PYTHON

CITY = 12
OVER = "errand over"
RECOVERY_OVER = "recovery over"   # the relaunch and its login, whose own keys they are, have ended
CLOSED_RELAUNCH = "The game has closed. Restarting it now."
KEYEVENTF_KEYUP = 2
# A key already on its way when the event came is no key after it: the death line travels to the engine
# as a key travels to the game; game seconds.
IN_FLIGHT = 1.0
PENDANT = "Heavenly Honor Pendant"
# The health thread's own HP and MP read (R), which holds no token and keeps its keys by the rule.
VK_R = 82

# The respawn script waits for the errand to return, then answers the menu as the example's does.
RESPAWN_AFTER_THE_ERRAND = """
import os, runpy, time
flag = os.path.join(os.environ["CORVEL_ROOT"], "errand-over")
t = time.monotonic()
while not os.path.exists(flag) and time.monotonic() - t < 120:
    time.sleep(0.05)
runpy.run_path(os.path.join(os.path.dirname(__file__), "mortal_example.py"), run_name="__main__")
"""

SCRIPT = START_AND_LOCATE + """
import os, threading
from corvel import actions, process
root = os.environ["CORVEL_ROOT"]
evt = corvel.enable_auto_resurrect()
g0 = actions.death_generation()
def event_came():
    return actions.death_generation() != g0 or process.is_recovering()
def until_the_event(limit=60.0):
    t = time.monotonic()
    while not event_came() and time.monotonic() - t < limit:
        time.sleep(0.02)
def say_the_recovery_over():
    until_the_event(120)
    t = time.monotonic()
    while not process._recovery_active and time.monotonic() - t < 30:
        time.sleep(0.01)
    while process._recovery_active and time.monotonic() - t < 120:
        time.sleep(0.01)
    corvel.speak("recovery over")
threading.Thread(target=say_the_recovery_over, daemon=True).start()
SETUP
corvel.keypress("f12")
try:
    result = repr(ERRAND)
except BaseException as e:   # a run the event stopped ends the errand all the same
    result = "raised " + repr(e)
corvel.speak("errand over")
time.sleep(1.0)
open(os.path.join(root, "errand-over"), "w").close()
t = time.monotonic()
while (not evt.is_set() or process.is_recovering()) and time.monotonic() - t < 90:
    time.sleep(0.1)
print("RESULT", result, flush=True)
corvel.stop()
"""


@dataclasses.dataclass
class Errand:
    name: str
    errand: str                             # a Python expression, the errand's call
    setup: str = ""                         # script lines before the mark
    map_id: int = CITY
    tile: tuple[int, int] = (60, 60)
    nth: int = 3                            # the event comes on this key-down after the mark
    world: object = None                    # world(w): the errand's own part of the world


def beside_the_repair_warning(w) -> None:
    """The mark key makes the game warn of a worn pendant: the repair run begins with it."""
    repair.configure(w, mode=2, pliers=10, worn=[repair.Gear(PENDANT, "Honor Pendant", 13.9)])

    def on_key(ctx, ev):
        if ev.down and ev.vk == key_moment.VK_MARK:
            ctx.speak(f"Your {PENDANT} is about to damage")
    w.on("key", on_key)


def potions_in_the_bag(w) -> None:
    bag.configure(w, always_open=True, main="items")


# The test chain's farmer (chain_fixtures.TEST_CHAIN): Brightwater, its hub, to Reed Marsh over its east gate.
CHAIN = TEST_CHAIN + """
from corvel import chain
farmer = chain.ChainFarmer("Reed Marsh", TEST_CHAIN)
"""
NEAR_THE_EAST_GATE = (100, 42)

# The repair run the warning began, on a thread of its own: the errand lasts until it has ended.
REPAIR = """
corvel.enable_repair(2)
def repair_run():
    until_the_event(30)
    t = time.monotonic()
    while actions._repair_running.is_set() and time.monotonic() - t < 60:
        time.sleep(0.1)
"""

# The table, by kind: each kind's file runs its rows.
KINDS = {
    "counters": [
        Errand("storehouse take", "actions._take_potions_from_storage({'Large Red Potion': 10})", tile=(60, 46)),
        Errand("pharmacy", "actions._buy_potions_from_pharmacy({'Large Red Potion': 10})", tile=(64, 46)),
        Errand("grocer", "actions._buy_from_grocer({'Pet Rice Roll': '2'})", tile=(70, 51)),
    ],
    "bag and menus": [
        Errand("hotkey binding", "corvel.assign_potions_to_hotkeys()", world=potions_in_the_bag),
        Errand("bag scan", "corvel.scan_potions()", world=potions_in_the_bag),
        Errand("repair menu", "repair_run()", setup=REPAIR, world=beside_the_repair_warning, nth=2),
    ],
    "walks": [
        Errand("goposition", "corvel.goposition(60, 80)", map_id=QUARRY, tile=(62, 20)),
        Errand("walk off the map", "corvel.walk_off_map('up', 45)", map_id=QUARRY, tile=(62, 12), nth=5),
        Errand("travel_to", "corvel.travel_to('Brightwater')", map_id=QUARRY, tile=(62, 20)),
    ],
    "chain and farm": [
        Errand("the crossing", "farmer._cross('Brightwater', 'Reed Marsh')", setup=CHAIN, tile=NEAR_THE_EAST_GATE),
        Errand("chain journey", "farmer._walk_route(True)", setup=CHAIN, tile=NEAR_THE_EAST_GATE),
        Errand("patrol leg", "corvel.farm_patrol('Quarry', stop_when=event_came, watchdog_min=5)",
               map_id=QUARRY, tile=(62, 20)),
        Errand("combat", "(corvel.enable_single_target_attack(), until_the_event(60), "
                         "corvel.disable_single_target_attack())", map_id=QUARRY, tile=(62, 20), nth=2),
    ],
}
EVENTS = [pytest.param(key_moment.DEATH, id="a death"), pytest.param(key_moment.CLOSE, id="a relaunch")]


def rows(kind: str) -> list:
    return [pytest.param(e, id=e.name) for e in KINDS[kind]]


def script(e: Errand) -> str:
    return SCRIPT.replace("SETUP", e.setup).replace("ERRAND", e.errand)


def root_for(tmp_path: Path, w, event: str) -> Path:
    settings = {}
    if event == key_moment.CLOSE:
        settings = dict(auto_restart="true", game_exe=client.GAME_PATH.replace("\\", "/"),
                        restart_nvda_on_recovery="false", login_boot_wait="5")
    root = fresh_root(tmp_path, w, **settings)
    scripts = root / "scripts"
    shutil.move(scripts / "mortal.py", scripts / "mortal_example.py")
    (scripts / "mortal.py").write_text(RESPAWN_AFTER_THE_ERRAND, encoding="utf-8")
    return root


def run_script(root: Path, code: str, timeout: float):
    return subprocess.run([PYTHON, "-c", code], cwd=str(root), env=script_env(root, 2.0), capture_output=True,
                          text=True, timeout=timeout)


def said_at(w, text: str) -> float | None:
    with w.lock:
        d = w.desktop
        return next((t for t, (m, a) in zip(d.request_at, d.requests) if m == "speak" and a and a[0] == text), None)


def key_downs(w, after: float, before: float) -> list[tuple[float, str, int]]:
    """The key-downs the game took between two game times, the mark and the health thread's read aside:
    (time, route, vk)."""
    with w.lock:
        return [(round(k.at - after, 2), k.route, k.vk) for k in w.state.keys
                if k.down and after < k.at < before and k.vk not in (key_moment.VK_MARK, VK_R)]


def sent_for_the_gone_game(w, after: float, before: float) -> list[tuple[float, int]]:
    """The SendInput key-downs between two game times: keys for a game whose agent was gone."""
    downs = []
    with w.lock:
        d = w.desktop
        for t, (m, args) in zip(d.request_at, d.requests):
            if m != "input" or not after < t < before:
                continue
            nums = [int(a) for a in args]
            downs += [(round(t - after, 2), nums[i]) for i in range(0, len(nums) - 2, 3)
                      if not nums[i + 2] & KEYEVENTF_KEYUP]
    return downs


def watch_back_in_the_world(w, stop: threading.Event, back: list[float]) -> None:
    """The game time the relaunched client's character stands in the world again."""
    while not stop.is_set():
        with w.lock:
            fired, window = key_moment.area(w.state).fired_at, w.state.window
        if fired is not None and window and rc.screen(w) == "world":
            back.append(clock.now())
            return
        time.sleep(0.005)


def no_key_of_the_errand_reaches_the_game_after(tmp_path: Path, world, e: Errand, event: str) -> None:  # noqa: F811
    login.configure(world, characters=[("Ranger01", 45, "2026-01-02")])
    enter_map(world, load_maps()[e.map_id], tile=e.tile)
    if e.world is not None:
        e.world(world)
    key_moment.configure(world, nth=e.nth, then=event)
    root = root_for(tmp_path, world, event)
    stop, back = threading.Event(), []
    watcher = threading.Thread(target=watch_back_in_the_world, args=(world, stop, back), daemon=True)
    watcher.start()
    try:
        r = run_script(root, script(e), 300)
    finally:
        stop.set()
        watcher.join(5)
    with world.lock:
        fired = key_moment.area(world.state).fired_at
    assert fired is not None, ("the errand pressed too few keys for the moment", output(r))
    over = said_at(world, OVER)
    assert over is not None, ("the errand never returned", output(r))
    if event == key_moment.DEATH:
        late = key_downs(world, fired + IN_FLIGHT, over)
        assert not late, f"the errand's keys reached the dead character (seconds after, route, vk): {late}\n" + \
            output(r)
        return
    alarm = said_at(world, CLOSED_RELAUNCH)
    assert alarm is not None, ("the run never heard the game close", output(r))
    assert back, ("the relaunched client never logged back in", output(r))
    started = next((t for t, (m, _) in zip(world.desktop.request_at, world.desktop.requests)
                    if m == "createprocess" and t > fired), over)
    gone = sent_for_the_gone_game(world, alarm + IN_FLIGHT, min(started, over))
    assert not gone, f"keys went out for the gone game (seconds after the alarm, vk): {gone}\n" + output(r)
    with world.lock:
        a = login.area(world.state)
        entered, typed = list(a.entered), a.typed
    assert entered == [] and typed == "", (f"a key moved the login screens: {entered} {typed!r}", output(r))
    recovered = said_at(world, RECOVERY_OVER)
    assert recovered is not None, ("the relaunch never ended", output(r))
    since = max(back[0], recovered) + IN_FLIGHT
    if since < over:
        late = key_downs(world, since, over)
        assert not late, f"the errand's keys reached the relaunched game (seconds after, route, vk): {late}\n" + \
            output(r)
