"""Potion counts from a bag walk, the pet's death and re-summon, and the game-alive watchdog, against
the practice world. Each flow runs in a fresh process (a run loads the root's settings)."""

from __future__ import annotations

import threading
import time

import corvel
from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world import run_control
from practice_world.commands import bag, frozen, pets
from practice_world.commands import health as hw

pytest_plugins = ["practice_fixtures"]

# The practice bag opens from the game menu: Escape, then "s" to the row, then Enter.
OPEN_BAG = """
def open_bag_row(steps):
    corvel.keypress("esc")
    for _ in range(steps):
        corvel.keypress("s")
    corvel.keypress("enter")
"""


def run(run_py, root, code):
    return run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + OPEN_BAG + code, root=root)


def test_the_script_api_names():
    for name in ("get_pet_hp", "get_pet_mp", "get_potion_counts", "add_potion_counts", "scan_potions",
                 "enable_pet_auto_activate", "disable_pet_auto_activate"):
        assert getattr(corvel, name) is getattr(corvel.health, name)
        assert name in corvel.__all__
    assert corvel.health.parse_bag_line("31 Large Red Potion (restricted)") == ("large red potion", 31, True)
    assert corvel.health.parse_bag_line("34; 200 Large Red Potion") is None


def test_a_scan_counts_every_pile_while_stat_replies_and_a_drink_interleave(run_py, tmp_path, world):
    bag.configure(world, potion_rows=[
        bag.Pile("Large Red Potion", 31, restricted=True),
        bag.Pile("Large Red Potion", 20, form="name_first"),
        bag.Pile("Large Blue Potion", 15, form="name_first"),
        bag.Pile("Pet Large Red Potion", 7),
        bag.Pile("Pet Rice Roll", 12),
    ])
    # A character in the panic band drinks inside the scan's menu pause; each drink heals next to
    # nothing (a drink that heals nothing at all is one at full HP), so the game speaks a count line
    # ("<left> Large Red Potion") between the rows all through the walk.
    # The red, blue and emergency potions share the longest of their cooldowns: all are short here.
    hw.configure(world, heal_hp=1, potion_cd=0.9)
    with world.lock:
        world.state.player.hp = 1500
    # The character wants no MP (min_mp 0): its MP of 3120 is urgent under the default, and a blue
    # drink whenever the red one leaves the shared cooldown free would shrink the blue pile the walk
    # reads, as it does only when the machine is slow.
    root = run_root(tmp_path, world, extra="""[health]
min_hp = 4000
min_mp = 0
regen_timeout = 0.5
hp_potion_cd = 1.0
mp_potion_cd = 1.0
emergency_heal_cd = 1.0
heal_retry_critical = 0.5
bag_scan_step_sleep = 0.6
""")
    r = run(run_py, root, """
import threading
corvel.health._set_bag_nav_source(lambda kind, timeout: (open_bag_row(6), True)[1])
corvel.start()
corvel.enable_regen()
corvel.timewait(2.0)
done = threading.Event()
def stat_replies():
    while not done.is_set():
        corvel.keypress("r")
        done.wait(0.15)
t = threading.Thread(target=stat_replies)
t.start()
result = corvel.scan_potions()
done.set(); t.join()
corvel.disable_regen()
print("scan", sorted(result.items()))
print("extras", sorted(corvel.health.get_restock_extra_counts().items()))
corvel.stop()
""")
    # The keys drink from the bag's own piles, so the walk meets piles that shrink under it: the scan
    # counts what the bag holds when it ends, never a shrunken pile as another one.
    scan = next(line for line in r.stdout.splitlines() if line.startswith("scan "))
    assert scan.endswith("('mp', 15), ('pet_hp', 7), ('pet_mp', 0), ('plasma', -1), ('repair', -1), "
                         "('rice_roll', 12)]"), r.stdout
    hp = int(scan.split("('hp', ")[1].split(")")[0])
    assert "extras [('plasma', -1), ('repair', -1), ('rice_roll', 12)]" in r.stdout
    with world.lock:
        rows = list(bag.area(world.state).row_times)
        left = bag.total(world.state, "Large Red Potion")
    drinks = [t for t, taken in hw.presses_of(world, "red") if taken]
    assert any(rows[0] < t < rows[-1] for t in drinks), "no count line was spoken during the walk"
    after_walk = sum(1 for t in drinks if t > rows[-1])
    assert left <= hp <= left + after_walk, (hp, left, after_walk, r.stdout)
    # Every drink healed one HP: none of them proved the character at its full HP.
    assert not [line for line in run_control.spoken(world) if "full HP" in line], run_control.spoken(world)


def test_a_killed_pet_is_resummoned_once_its_hold_off_ends(run_py, tmp_path, world):
    pets.configure(world, name="Frost", respawn_cd=1.0, dies_after_polls=2)
    root = run_root(tmp_path, world, extra="""[pet]
enable_pet = true
pet_name = Frost
pet_regen_timeout = 0.5
pet_respawn_cd = 1
pet_min_hp = 100
""")
    r = run(run_py, root, """
def activate(name):
    open_bag_row(2)                # the pets tab
    corvel.keypress("down")        # the pet's row
    corvel.timewait(0.3)
    corvel.keypress("rctrl")
    corvel.timewait(0.5)
    corvel.keypress("esc"); corvel.keypress("esc")
    return True
corvel.health._set_activate_pet_source(activate)
corvel.start()
corvel.enable_pet_auto_activate()
deadline = corvel._base.monotonic() + 40.0
while corvel.get_pet_hp() == 0 or corvel.health._pet_death_count == 0:
    if corvel._base.monotonic() > deadline:
        break
    corvel.timewait(0.2)
print("deaths", corvel.health._pet_death_count, "hp", corvel.get_pet_hp())
corvel.stop()
""")
    a = pets.area(world.state)
    assert len(a.deaths) == 1 and len(a.summons) == 1, r.stdout
    # The hold-off is the respawn cooldown plus a 15 s margin: nothing walks the bag before it ends.
    assert a.summons[0] - a.deaths[0] >= 16.0
    assert "[pet] killed \u2014 on 0 min respawn cooldown; will re-summon once it elapses" in r.stdout
    assert "[pet] DEATH #1 \u2014 re-activating pet: Frost" in r.stdout
    assert "deaths 1 hp 1800" in r.stdout


def test_a_frozen_game_calls_the_restart_path_once(run_py, tmp_path, world):
    # The game freezes once the run is up: a client frozen before the start reads as a login screen
    # (its agent answers the identity question with BUSY), and the start hands that to the login walk.
    # Until then it already answers no read of the character and takes no key: a reading taken in the
    # moment between the start and the freeze would prove the game alive for minutes.
    started = tmp_path / "started"
    for word in frozen.KEY_ROUTES:
        world.faults.refuse[word] = ""
    for word in frozen.READS:
        if word != "whoami":
            world.faults.refuse[word] = "BUSY"

    def freeze_then_come_back_on_relaunch():
        deadline = time.monotonic() + 30.0
        while not started.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        frozen.freeze(world)
        if world.wait_for_request("activate", timeout=60.0):
            frozen.thaw(world)

    threading.Thread(target=freeze_then_come_back_on_relaunch, daemon=True).start()
    root = run_root(tmp_path, world, extra="[health]\nregen_timeout = 0.5\n")
    r = run(run_py, root, f"""
relaunches = []
def relaunch():
    relaunches.append(corvel._base.monotonic())
    corvel.agentlink.rpc_activate()      # the relaunched client comes to the front
    return True
corvel.health._set_restart_path(relaunch)
corvel.start()
open({str(started)!r}, "w").close()
corvel.enable_regen()
deadline = corvel._base.monotonic() + 30.0
while not relaunches and corvel._base.monotonic() < deadline:
    corvel.timewait(0.1)
corvel.timewait(10.0)                    # more than eight further evaluations, had it stayed frozen
print("relaunches", len(relaunches), "hp", corvel.get_hp() > 0)
corvel.stop()
""")
    assert "relaunches 1 hp True" in r.stdout, r.stdout
    assert "GAME FROZEN OR CRASHED \u2014 auto-recovering (kill + relaunch + login)" in r.stdout
    assert "recovered from the freeze \u2014 resuming" in r.stdout
