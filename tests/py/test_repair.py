"""Equipment repair against the practice world: a damage warning repairs the item through the repair
menu on "corvel-repair", mode 0 ends the run, a broken item is repaired, worn from the bag and announced,
menus that never open book pliers and rice rolls, a player's chat quoting the warning does nothing, and
an abort in the middle of a menu walk leaves nothing held. Each flow runs in a fresh process."""

from __future__ import annotations

import pytest

from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world import run_control as rc
from practice_world.commands import keys as game_keys
from practice_world.commands import repair

pytest_plugins = ["practice_fixtures"]

VK_F9, VK_F10 = 120, 121
PENDANT = "Heavenly Honor Pendant"


def gear(world, pliers=10, belt=25.0):
    repair.configure(world, mode=2, pliers=pliers,
                     worn=[repair.Gear(PENDANT, "Honor Pendant", 13.9), repair.Gear("Iron Belt", durability=belt)])


def on_f_keys(world, f9_lines, f10=None):
    """F9 from the script makes the game speak `f9_lines` (the pendant worn down first); F10 runs `f10`."""
    def on_key(ctx, ev):
        if not ev.down:
            return
        if ev.vk == VK_F9:
            for g in repair.area(ctx.state).worn:
                if g.name == PENDANT:
                    g.durability = 1.0
            for line in f9_lines:
                ctx.speak(line)
        elif ev.vk == VK_F10 and f10 is not None:
            f10(ctx)
    world.on("key", on_key)


PRELUDE = """
import time
from corvel import actions, shared_state
def settle(limit=60.0):
    t0 = time.monotonic()
    time.sleep(0.3)
    while actions._repair_running.is_set() and time.monotonic() - t0 < limit:
        time.sleep(0.1)
def held():
    q = shared_state.query_lock.acquire(blocking=False)
    if q:
        shared_state.query_lock.release()
    t = shared_state.typing_exclusive.acquire(blocking=False)
    if t:
        shared_state.typing_exclusive.release()
    return (actions._repair_running.is_set(), actions._repair_active, actions._nav_paused,
            shared_state.pause_background.is_set(), not q, not t)
"""


def run(run_py, root, code, timeout=120, ok=True):
    code = "import corvel\n" + WHOLE_LINE_PRINT + PRELUDE + code
    return run_py.ok(code, root=root, timeout=timeout) if ok else run_py(code, root=root, timeout=timeout)


@pytest.fixture
def root(tmp_path, world):
    return run_root(tmp_path, world, "menu_step_sleep = 0.2\n")


def test_a_warning_starts_one_repair_run_that_repairs_the_named_item(run_py, root, world):
    gear(world)
    warning = f"Your {PENDANT} is about to damage"
    on_f_keys(world, [warning, warning])     # said twice: the second finds the run pending
    r = run(run_py, root, """
corvel.start()
corvel.enable_repair(2)
corvel.keypress('f9')
settle()
print("held", held())
corvel.stop()
""")
    assert repair.area(world.state).repaired == [PENDANT]
    assert repair.area(world.state).opened == 1
    assert r.stdout.count("damage event - item='Heavenly Honor Pendant' mode=2") == 1
    assert f"matched '{PENDANT}' in open burst " in r.stdout
    assert "held (False, False, False, False, False, False)" in r.stdout
    assert "Repairing Heavenly Honor Pendant." in rc.spoken(world)


def test_mode_one_confirms_the_repair_all_dialog_past_the_pings(run_py, root, world):
    gear(world, belt=18.0)
    repair.configure(world, mode=1, dialog_rows=("Cancel", "Confirm"), pings=True)
    on_f_keys(world, ["Honor Pendant about to damage"])
    r = run(run_py, root, """
corvel.start()
corvel.enable_repair(1)
corvel.keypress('f9')
settle()
print("held", held())
corvel.stop()
""")
    assert repair.area(world.state).repaired == [PENDANT, "Iron Belt"]
    assert "held (False, False, False, False, False, False)" in r.stdout
    assert "repair flow did not complete" not in r.stdout


def test_mode_zero_ends_the_run_on_the_first_warning(run_py, tmp_path, world):
    root = run_root(tmp_path, world, "enable_repair = 0\nignore_items = pendant\n")
    gear(world)
    on_f_keys(world, ["Honor Pendant about to damage"])
    r = run(run_py, root, """
corvel.start()
corvel.keypress('f9')
corvel.timewait(15)
print("still farming")
""", ok=False)
    assert "still farming" not in r.stdout
    assert r.returncode != 0, r.stdout + r.stderr
    assert "Equipment about to damage - closing bot" in rc.spoken(world)
    assert repair.area(world.state).opened == 0


def test_a_players_chat_quoting_the_warning_does_nothing(run_py, tmp_path, world):
    root = run_root(tmp_path, world, "enable_repair = 0\n")
    gear(world)
    on_f_keys(world, ["[Whisper] Ann says: my Honor Pendant is about to damage",
                      "Bob: Honor Pendant about to damage"])
    r = run(run_py, root, """
corvel.start()
corvel.keypress('f9')
corvel.timewait(2)
print("mode 0 still farming")
corvel.enable_repair(2)
corvel.keypress('f9')
corvel.timewait(2)
print("pending", actions._repair_running.is_set())
corvel.stop()
""")
    assert "mode 0 still farming" in r.stdout
    assert "pending False" in r.stdout
    assert repair.area(world.state).opened == 0
    assert "Equipment about to damage - closing bot" not in rc.spoken(world)


def test_a_broken_item_is_repaired_worn_from_the_bag_and_announced(run_py, root, world):
    gear(world)
    with world.lock:
        # The player left the bag open on its items tab: the wear walk steps its tabs from there.
        game_keys.area(world.state).panels[:] = ["game menu: items;Potion and Food"]
    on_f_keys(world, [], f10=_break)
    r = run(run_py, root, """
corvel.start()
corvel.enable_repair(2)
corvel.keypress('f10')
time.sleep(1.0)
t0 = time.monotonic()
while "corvel-broken-recover" in corvel._base.thread_names() and time.monotonic() - t0 < 90:
    time.sleep(0.2)
settle()
time.sleep(1.0)
print("held", held())
corvel.stop()
""", timeout=150)
    a = repair.area(world.state)
    assert a.worn_back == [PENDANT]
    assert a.repaired == [PENDANT]
    assert [g.name for g in a.worn] == ["Iron Belt", PENDANT] and a.worn[1].durability == 25.0
    spoken = rc.spoken(world)
    assert "Honor Pendant broke. Repairing and re-equipping." in spoken
    assert "Honor Pendant repaired and equipped." in spoken
    assert "broken-item recovery for 'Honor Pendant': repaired and re-equipped" in r.stdout
    assert "wearing 'Honor Pendant' from bag line 'Heavenly Honor Pendant;Legendary'" in r.stdout
    assert "held (False, False, False, False, False, False)" in r.stdout


def _break(ctx):
    a = repair.area(ctx.state)
    g = next(g for g in a.worn if g.name == PENDANT)
    g.durability = 0.0
    a.worn.remove(g)
    a.carried.append(g)
    ctx.speak("Honor Pendant is Damaged")


def test_three_menus_that_never_open_book_pliers_and_rolls(run_py, root, world):
    gear(world, pliers=0)
    on_f_keys(world, [f"Your {PENDANT} is about to damage"])
    r = run(run_py, root, """
corvel.start()
corvel.enable_repair(2)
for i in range(3):
    corvel.keypress('f9')
    settle()
print("needs", sorted(actions._grocer_needs))
print("count", actions._repair_fail_count)
corvel.keypress('f9')
settle()
print("held", held())
corvel.stop()
""")
    assert "needs ['pliers', 'rolls']" in r.stdout
    assert "count 0" in r.stdout
    assert r.stdout.count("no repair menu opened for 'Heavenly Honor Pendant'") == 3, "the fourth is held off"
    assert "repair found no menu 3x \u2014 likely out of pliers; requesting grocer restock" in r.stdout
    assert rc.spoken(world).count("Cannot repair Heavenly Honor Pendant; skipping it for now.") == 1


@pytest.mark.time_scale(1)   # aborts after a real-time pause
def test_an_abort_during_the_menu_walk_leaves_no_flag_pause_or_lock(run_py, root, world):
    gear(world, belt=18.0)
    with world.lock:
        repair.area(world.state).stalled = True   # the walk goes on for a while
    on_f_keys(world, ["Your Jade Ring is about to damage"])   # a name the menu never lists
    r = run(run_py, root, """
corvel.start()
corvel.enable_repair(2)
corvel.keypress('f9')
time.sleep(2.0)
print("walking", actions._repair_active, actions._nav_paused)
corvel.stop()
settle(20)
print("held", held())
""", ok=False)
    assert "walking True True" in r.stdout
    assert "held (False, False, False, False, False, False)" in r.stdout
    assert repair.area(world.state).repaired == []
