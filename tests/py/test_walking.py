"""Walking legs against the practice world over loopback TCP.

A leg holds direction keys (two for a diagonal) and polls the position until it arrives; it holds
still under the walk pause; the walk-abort hook cuts only the walk of the thread that armed it; a
run's abort in the middle of a leg leaves no key held; a server that refuses every step while the
game keeps answering sets off the freeze alarm once, and standing still between legs never does; a
menu left open in front of the world (its cursor takes the direction keys) is closed and the leg
walks on, or, when it will not close, is said, and is never creatures pinning the character or a
server refusing to move it.
"""

from __future__ import annotations

import threading
import time

import pytest

import corvel
from corvel import actions, keyboard, navigation, process
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world import alarms
from practice_world.commands import keys as game_keys
from practice_world.commands import npcs, walking

START = (152, 98)
ALARM_SPOKEN = "Rejoining the server now."
PINNED_SPOKEN = "Pinned by monsters. Fighting out."
MENU_CLOSED_SPOKEN = "A menu was open in front of the walk. Closed it."
MENU_STAYS_SPOKEN = "A menu is open in front of the walk and will not close."
NPC = "Potion Merchant Magnus"
VK_A, VK_D, VK_W = 65, 68, 87


def settle_recovery():
    """No recovery of the game left running or in its grace: the freeze alarm sets one off (a relaunch
    that finds no game to start here), and while it or its grace lasts every walk stands down."""
    assert wait_until(lambda: not process._recovery_active, 30.0), "a recovery of the game is still running"
    process._recovery_grace_until = 0.0
    process._recovery_fail_streak = 0
    process._manual_login_needed = False
    process._last_recovery_stage = ""


@pytest.fixture
def walker(game):
    settle_recovery()
    navigation.reset_state()
    corvel.gamepos.reset()
    actions._nav_paused = False
    actions._movement_stopped = False
    game.set_player(tile=START)
    keyboard.keypress("e")
    assert wait_until(lambda: corvel.current_position() == START)
    try:
        yield game
    finally:
        actions._nav_paused = False
        navigation._walk_check = None
        navigation._walk_check_owner = None
        keyboard._set_check_abort(None)
        settle_recovery()


class Printed:
    """What the system printed, gathered from capsys: console text can arrive a moment after the
    call that printed it returned (the console's drain thread writes it)."""

    def __init__(self, capsys):
        self.capsys, self.text = capsys, ""

    def __call__(self, part: str, timeout: float = 3.0) -> bool:
        return wait_until(lambda: part in self._more(), timeout)

    def _more(self) -> str:
        self.text += self.capsys.readouterr().out
        return self.text


@pytest.fixture
def printed(capsys):
    return Printed(capsys)


def tile(w):
    with w.lock:
        return w.state.player.tile


def held_in_game(w):
    with w.lock:
        return set(game_keys.area(w.state).held)


def alarm_count(w):
    return sum(ALARM_SPOKEN in t for t in w.desktop.spoken)


class Walk:
    """A leg walked on a thread of its own; `error` holds what it raised."""

    def __init__(self, x, y, timeout=20.0):
        self.error = None

        def go():
            try:
                navigation._walk_straight(x, y, timeout=timeout)
            except BaseException as e:  # noqa: BLE001 - handed to the test
                self.error = e

        self.thread = threading.Thread(target=go, daemon=True)
        self.thread.start()

    def join(self, timeout=20.0):
        self.thread.join(timeout)
        assert not self.thread.is_alive(), "the leg did not end"


@pytest.mark.parametrize("goal, both_keys", [((158, 98), False), ((156, 94), True)])
def test_a_leg_arrives_holding_two_keys_for_a_diagonal(walker, printed, goal, both_keys):
    seen_both = []
    walker.on("tick", lambda ctx, dt: seen_both.append({VK_D, VK_W} <= game_keys.area(ctx.state).held))
    navigation._walk_straight(*goal, timeout=20.0)
    assert printed(f"[nav] arrived at ({goal[0]},{goal[1]})")
    x, y = tile(walker)
    assert abs(x - goal[0]) <= 2 and abs(y - goal[1]) <= 2
    assert any(seen_both) is both_keys
    assert keyboard.held_keys() == []
    assert wait_until(lambda: not held_in_game(walker))


def test_a_leg_under_the_walk_pause_holds_still_until_the_pause_ends(walker, printed):
    actions._claim_nav_pause()
    leg = Walk(158, 98)
    time.sleep(1.0)
    assert tile(walker) == START and not held_in_game(walker)
    assert leg.thread.is_alive()
    actions._nav_paused = False
    leg.join()
    assert leg.error is None
    assert printed("[nav] arrived at (158,98)")
    assert abs(tile(walker)[0] - 158) <= 2


def test_a_user_pause_mid_leg_lets_go_of_the_keys_and_the_leg_walks_on_after_it(walker, printed):
    keyboard._set_check_abort(corvel.check_abort)  # run control's own pump, user pause and all
    try:
        leg = Walk(172, 98, timeout=40.0)
        assert wait_until(lambda: VK_D in held_in_game(walker), 5.0)
        corvel.cfg_set("game_paused", "True")
        assert wait_until(lambda: not held_in_game(walker), 2.0), "the paused leg kept its keys down"
        here = tile(walker)
        time.sleep(1.5)
        assert tile(walker) == here, "the character walked on through the pause"
        assert leg.thread.is_alive()
        corvel.cfg_set("game_paused", "False")
        leg.join(40.0)
    finally:
        corvel.cfg_set("game_paused", "False")
    assert leg.error is None
    assert printed("[nav] arrived at (172,98)")
    assert not held_in_game(walker)


def test_two_walks_at_once_take_turns(walker, printed):
    both = []
    walker.on("tick", lambda ctx, dt: both.append({VK_A, VK_D} <= game_keys.area(ctx.state).held))
    east, west = Walk(160, 98), Walk(146, 98)
    east.join()
    west.join()
    assert east.error is None and west.error is None
    assert not any(both), "both walks held their keys at once"
    assert printed("[nav] arrived at (160,98)") and printed("[nav] arrived at (146,98)")
    # The second walk set out only once the first was over.
    out = printed.text
    starts = sorted(out.index(f"→ ({x},98)") for x in (160, 146))
    arrivals = sorted(out.index(f"[nav] arrived at ({x},98)") for x in (160, 146))
    assert arrivals[0] < starts[1], out
    assert not held_in_game(walker)


def test_the_hook_cuts_only_the_walk_of_the_thread_that_armed_it(walker, printed):
    calls = []

    def check():
        calls.append(threading.get_ident())
        return "target gone"

    def arm_and_walk():
        navigation._walk_check_owner = threading.get_ident()
        navigation._walk_check = check
        armed.set()
        go.wait(20)
        navigation._walk_straight(170, 98, timeout=20.0)

    armed, go = threading.Event(), threading.Event()
    owner = threading.Thread(target=arm_and_walk, daemon=True)
    owner.start()
    assert armed.wait(5)

    navigation._walk_straight(156, 98, timeout=20.0)  # this thread's walk: never asked
    assert printed("[nav] arrived at (156,98)")
    assert calls == [] and navigation._walk_check_hit is None

    here = tile(walker)
    go.set()
    owner.join(20)
    assert printed("[nav] walk to (170,98) cut short \u2014 target gone")
    assert calls and set(calls) == {owner.ident}
    assert navigation._walk_check_hit == "target gone"
    assert tile(walker) == here and not held_in_game(walker)


def test_a_run_abort_in_the_middle_of_a_leg_leaves_no_key_held(walker):
    aborted = threading.Event()

    def pump():  # the run's abort pump, as run control raises its abort
        if aborted.is_set():
            raise SystemExit("Script aborted by user.")

    keyboard._set_check_abort(pump)
    leg = Walk(190, 70)
    assert wait_until(lambda: {VK_D, VK_W} <= held_in_game(walker), 5.0)
    aborted.set()
    leg.join()
    assert isinstance(leg.error, SystemExit) and str(leg.error) == "Script aborted by user."
    assert keyboard.held_keys() == []
    assert wait_until(lambda: not held_in_game(walker))
    here = tile(walker)
    time.sleep(0.3)
    assert tile(walker) == here


def open_npc_menu(w):
    """What a shop visit that closed only its shop panel leaves: the NPC's intro menu on top."""
    with w.lock:
        game_keys.area(w.state).panels.append(npcs.PANEL_PREFIX + NPC)


def panels(w):
    with w.lock:
        return list(game_keys.area(w.state).panels)


def test_a_leg_that_finds_a_menu_open_closes_it_and_arrives(walker, printed):
    npcs.configure(walker, rows={NPC: ["Buy potions", "Sell", "Leave"]})
    open_npc_menu(walker)
    leg = Walk(156, 94)   # north-east: W is the menu's cursor key
    leg.join(30.0)
    assert leg.error is None
    assert walking.area(walker.state).menu_held_ticks > 0, "the walk never met the menu"
    x, y = tile(walker)
    assert abs(x - 156) <= 2 and abs(y - 94) <= 2, (x, y)
    assert panels(walker) == []
    assert wait_until(lambda: MENU_CLOSED_SPOKEN in walker.desktop.spoken)
    assert PINNED_SPOKEN not in walker.desktop.spoken
    assert alarm_count(walker) == 0 and alarms.beeps(walker) == []
    assert not navigation._recent_blocked(START[0], START[1] - 1), "a menu's stand-still learned as a wall"
    assert not held_in_game(walker)


def test_a_menu_that_will_not_close_is_said_and_is_never_a_server_refusal_or_a_pin(walker):
    stays = threading.Event()
    stays.set()

    def reopen(ctx, dt):  # the game puts it back as soon as it is closed
        if stays.is_set() and not game_keys.area(ctx.state).panels:
            game_keys.area(ctx.state).panels.append(npcs.PANEL_PREFIX + NPC)

    walker.on("tick", reopen)
    open_npc_menu(walker)
    try:
        leg = Walk(170, 98, timeout=15.0)
        assert wait_until(lambda: navigation._freeze_tile == START and navigation._freeze_presses >= 1, 5.0)
        # A minute and a half on this tile: long past the freeze alarm's wait.
        navigation._freeze_since = time.monotonic() - 100.0
        leg.join(40.0)
        assert leg.error is None
        time.sleep(0.3)
        assert alarm_count(walker) == 0 and alarms.beeps(walker) == [], "a menu called a server refusal"
        assert wait_until(lambda: MENU_STAYS_SPOKEN in walker.desktop.spoken, 5.0)
        assert abs(tile(walker)[0] - START[0]) <= 2, "it walked off although the menu stayed"
        assert PINNED_SPOKEN not in walker.desktop.spoken
    finally:
        stays.clear()
    assert not held_in_game(walker)


def test_a_server_freeze_sets_off_the_alarm_once(walker):
    walking.configure(walker, server_freeze=True)
    leg = Walk(170, 98, timeout=15.0)
    assert wait_until(lambda: navigation._freeze_tile == START and navigation._freeze_presses >= 1, 5.0)
    # The window has been open for 100 s of walking (a minute and a half of refused steps).
    navigation._freeze_since = time.monotonic() - 100.0
    assert wait_until(lambda: alarm_count(walker) >= 1, 5.0)
    assert alarms.wait_beeps(walker, 4)
    leg.join()
    assert leg.error is None
    assert tile(walker) == START
    assert alarm_count(walker) == 1
    assert len(alarms.beeps(walker)) == 4


def test_standing_still_for_minutes_between_legs_is_no_freeze(walker, printed):
    navigation._walk_straight(155, 98, timeout=20.0)
    here = tile(walker)
    navigation._note_movement(*here, "d", replied=True)  # the window is this tile's
    navigation._note_movement(*here, "d", replied=True)
    assert navigation._freeze_tile == here
    # Five minutes on this tile with no leg walking (a fight, a shop visit): the window's start and its
    # last poll both lie 300 s back, and the game kept answering.
    navigation._freeze_since = navigation._freeze_since - 300.0
    navigation._freeze_last_poll = navigation._freeze_last_poll - 300.0
    # A creature holds the next tile for the first polls of the next leg, so they stay on this tile.
    mob = walker.add_mob("Rat", (here[0] + 1) * 1000, here[1] * 1000, hp=50)
    leg = Walk(here[0] + 6, here[1])
    assert wait_until(lambda: navigation._freeze_presses >= 3, 5.0)
    walker.remove_entity(mob.id)
    leg.join()
    assert leg.error is None
    assert printed(f"[nav] arrived at ({here[0] + 6},{here[1]})")
    assert walking.area(walker.state).refused > 0
    time.sleep(0.3)
    assert alarm_count(walker) == 0 and alarms.beeps(walker) == []


def test_a_leg_refused_by_an_unknown_wall_goes_round_it_and_remembers_it_for_the_next_plan(walker, printed):
    band = [(155, 97), (155, 98), (155, 99)]
    with walker.lock:
        walker.state.walls |= set(band)  # objects the wall files do not know
    navigation._walk_straight(158, 98, timeout=30.0)
    assert printed("[nav] re-routing to (158,98) avoiding 155,98")
    x, y = tile(walker)
    assert abs(x - 158) <= 2 and abs(y - 98) <= 2 and x > 155
    assert keyboard.held_keys() == []
    assert wait_until(lambda: not held_in_game(walker))
    assert all(navigation._recent_blocked(bx, by) for bx, by in band)
    # The next plan through the same ground keeps off the remembered band.
    route = navigation._find_path(152, 98, 158, 98)
    assert route and route[-1] == (158, 98)
    here = (152, 98)
    for wp in route:
        steps = max(abs(wp[0] - here[0]), abs(wp[1] - here[1]))
        for i in range(1, steps + 1):
            t = (here[0] + round((wp[0] - here[0]) * i / steps), here[1] + round((wp[1] - here[1]) * i / steps))
            assert t not in band
        here = wp
