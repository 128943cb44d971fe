"""Settings a player gets wrong, against the practice world's farm map: each is said once at the start,
by name, with what the bot uses instead, and none of them kills the character or drinks its potions
at full health. Judged from the world's record: the drinks with the HP before each, the character's
HP, and what reached the screen reader."""

from __future__ import annotations

import threading
import time

import pytest

from practice_world import clock, run_control
from practice_world.commands import farm
from practice_world.commands import health as hw
from run_flows import START_AND_LOCATE, WHOLE_LINE_PRINT, run_root

pytest_plugins = ["practice_fixtures"]

FARM = "Quarry"
FULL_HP = 5230  # the practice character's full HP
SCRIPT = WHOLE_LINE_PRINT + START_AND_LOCATE + """
corvel.enable_regen()
corvel.enable_single_target_attack()
corvel.enable_mob_hunt({farm!r})
print("result", corvel.farm_patrol({farm!r}, stop_when=lambda: time.monotonic() - t >= {seconds!r}, watchdog_min=3))
corvel.stop()
"""


def said(world, text: str) -> int:
    return run_control.spoken(world).count(text)


FULL_HP_LINE = "min_hp 25000 is above your character's full HP of 5230; the bot heals below 2615, half of it."


def wear_once(world, started, damage: float) -> threading.Thread:
    """The farm's wear starts once started(world) holds."""
    def wait_then_wear():
        deadline = time.monotonic() + 60
        while not started(world) and time.monotonic() < deadline:
            time.sleep(0.02)
        hw.configure(world, damage_per_sec=damage)
    t = threading.Thread(target=wait_then_wear, daemon=True)
    t.start()
    return t


@pytest.mark.parametrize("written, start_line", [
    ("min_hpp = 2500\n", None),   # a typo: min_hp is missing and keeps its default
    ("min_hp = lots\n", "min_hp lots is not a whole number; the bot uses 25000."),
    ("min_hp = 2,500\n", "min_hp 2,500 is not a whole number; the bot uses 25000."),
    ("min_hp = 25000\n", None),
], ids=["missing", "a word", "a thousands comma", "too high"])
def test_a_min_hp_above_full_hp_is_said_once_and_heals_at_half_of_it(run_py, tmp_path, world, written, start_line):
    # Each leaves min_hp at 25000, far above this character's full HP, where every cooldown drank a
    # potion at full health, and then, once that was said, at every scratch below it. mp_key banana
    # crashed the health loop at every MP press, so HP was looked at every 2 s instead of every quarter
    # second. At full HP until the first drink, which proves the full HP (the game tells the bot no
    # maximum): the farm's own wear is stopped before the world's clock can wear the character by any of it.
    # The character's mana is low all run, so every cycle wants the blue potion of a key that is none
    # (key 2, the blue potion's own, has another job here, so nothing stands in for it).
    from practice_world.commands import keys
    with world.lock:
        farm.setup(world)
        hw.configure(world, damage_per_sec=0, potion_cd=11.0, heal_hp=1500)
        keys.area(world.state).mp = 1000
    wear_once(world, lambda w: hw.area(w.state).hp_at_drink, 150)
    root = run_root(tmp_path, world, "attack_skill_1_key = h\nattack_skill_2_key = j\n" + written +
                                     "mp_key = banana\npet_food_key = 2\nheal_key = 1\n")
    r = run_py.ok(SCRIPT.format(farm=FARM, seconds=clock.real(40.0)), root=root, timeout=240)
    assert "result stop_when" in r.stdout, r.stdout[-3000:]
    assert "health loop crashed" not in r.stdout, r.stdout[-3000:]
    spoken = run_control.spoken(world)
    assert said(world, FULL_HP_LINE) == 1, spoken
    assert said(world, "mp_key banana is not a key; the bot uses no key.") == 1, spoken
    if start_line:
        assert said(world, start_line) == 1, spoken
    assert [line for line in spoken if line.startswith("min_hp")] == ([start_line] if start_line else []) + \
        [FULL_HP_LINE], spoken
    with world.lock:
        drinks = [hp for _, slot, hp in hw.area(world.state).hp_at_drink if slot == "red"]
        alive = world.state.player.hp > 0
    assert alive
    assert len(drinks) >= 2, "40 s at 150 HP a second: the character must have drunk below half its HP"
    # The first drink, at full HP, proves the full HP (the game tells the bot no maximum); every other
    # comes below half of it.
    assert drinks[0] == FULL_HP and all(hp < FULL_HP // 2 for hp in drinks[1:]), drinks


FULL_MP = 3120  # the practice character's full MP
FULL_MP_LINE = ("min_mp 40000 is above your character's full MP of 3120; the bot drinks an MP potion below 1560, "
                "half of it.")


@pytest.mark.parametrize("mp_key, mp_key_line", [
    ("2", None),
    # No key at all: the blue potion's own key drinks it, where no key drank it and nothing failed.
    ("banana", "mp_key banana is not a key; drinking with key 2, the Large Blue Potion's own key; fix mp_key."),
], ids=["its key", "no key at all"])
def test_a_min_mp_the_bot_cannot_read_is_said_and_blue_is_drunk_below_half_of_the_full_mp(
        run_py, tmp_path, world, mp_key, mp_key_line):
    # "eight hundred" left min_mp at 40000 with nothing said, far above this character's full MP: the
    # blue potion was drunk at full mana every cooldown, each drink locking the red potion with it. The
    # first drink, at full MP, proves the full MP; once that is said, the mana is spent below half of it.
    from practice_world.commands import keys
    with world.lock:
        farm.setup(world)
        hw.configure(world, damage_per_sec=0, potion_cd=3.0)

    def spend_mana_once():
        deadline = time.monotonic() + 120
        while FULL_MP_LINE not in run_control.spoken(world) and time.monotonic() < deadline:
            time.sleep(0.02)
        with world.lock:
            keys.area(world.state).mp = 1000
    threading.Thread(target=spend_mana_once, daemon=True).start()
    root = run_root(tmp_path, world, "attack_skill_1_key = h\nattack_skill_2_key = j\nmin_hp = 1000\n"
                                     f"min_mp = eight hundred\nmp_key = {mp_key}\nheal_key = 1\n")
    r = run_py.ok(SCRIPT.format(farm=FARM, seconds=clock.real(40.0)), root=root, timeout=240)
    assert "result stop_when" in r.stdout, r.stdout[-3000:]
    spoken = run_control.spoken(world)
    start_line = ("min_mp eight hundred is not a whole number; the bot uses 40000 for the MP potion, 10000 where the "
                  "MP counts as empty.")
    assert [line for line in spoken if line.startswith("min_mp")] == [start_line, FULL_MP_LINE], spoken
    assert [line for line in spoken if line.startswith("mp_key")] == ([mp_key_line] if mp_key_line else []), spoken
    with world.lock:
        blue = [mp for _, mp in hw.area(world.state).mp_at_drink]
    # One drink at full MP proves it (the game tells the bot no maximum); the next is the spent mana's.
    assert blue[:1] == [FULL_MP] and len(blue) >= 2 and all(mp < FULL_MP // 2 for mp in blue[1:]), blue


def test_a_heal_key_that_is_no_key_with_key_1_taken_is_said_once_and_never_pressed(run_py, tmp_path, world):
    # Key 1, the red potion's own, has another job here, so nothing stands in for banana. The low HP it
    # leaves unhealed used to say the line again, at once and then every minute.
    farm.setup(world)
    hw.configure(world, damage_per_sec=0)
    wear_once(world, lambda w: "heal_key banana is not a key; the bot uses no key." in run_control.spoken(w), 100)
    root = run_root(tmp_path, world, "attack_skill_1_key = h\nattack_skill_2_key = j\nmin_hp = 4000\n"
                                     "heal_key = banana\npet_food_key = 1\n")
    r = run_py.ok(SCRIPT.format(farm=FARM, seconds=clock.real(40.0)), root=root, timeout=240)
    assert "result stop_when" in r.stdout, r.stdout[-3000:]
    assert "health loop crashed" not in r.stdout, r.stdout[-3000:]
    with world.lock:
        red = [t for t, slot, _ in hw.area(world.state).presses if slot == "red"]
        hp = world.state.player.hp
    assert hp < 4000, "below min_hp after about 12 s of wear, and never healed"
    spoken = run_control.spoken(world)
    assert spoken.count("heal_key banana is not a key; the bot uses no key.") == 1, spoken
    assert not red, red


def test_a_root_without_config_ini_is_said_to_have_none_not_an_example_name(run_py, tmp_path):
    # No marker anywhere: the root falls back to the package's folder, which holds no config.ini either.
    r = run_py.ok("import corvel\nfor p in corvel.configcheck.check()[0]: print('PROBLEM', p)\n")
    problems = [line[len("PROBLEM "):] for line in r.stdout.splitlines() if line.startswith("PROBLEM ")]
    assert len(problems) == 1, r.stdout
    assert problems[0].startswith("There is no settings file: ") and "config.ini is missing" in problems[0], problems


def test_a_profile_that_writes_a_key_twice_is_said_and_the_run_does_not_start(run_py, tmp_path, world):
    # The read fails as a whole, and start with it, as always; the user hears which file, which line
    # and which key, instead of a traceback on a console nobody reads.
    root = run_root(tmp_path, world)
    (root / "ranger.ini").write_text("[combat]\nchar_name = Ranger01\nchar_name = Ranger02\n", encoding="utf-8")
    r = run_py("import corvel\ntry:\n    corvel.start('ranger.ini')\n"
               "except Exception as e:\n    print('start refused:', type(e).__name__)\n", root=root, timeout=120)
    assert "start refused: DuplicateOptionError" in r.stdout, r.stdout + r.stderr
    line = f"{root / 'ranger.ini'} line 3: char_name is written a second time in [combat]; the bot did not start."
    assert said(world, line) == 1, run_control.spoken(world)


def test_a_city_the_map_data_does_not_know_is_said_at_the_start_and_named_when_the_trip_fails(run_py, bot_root, world):
    # restock_npc_map Brightwatr: the gate out of the farm leads to Brightwater, where the trip can never
    # count as arrived. Said once at the start; each failed trip names the setting and where it stands.
    from practice_world.commands import town
    from practice_world.maps import enter_map, load_maps
    from run_flows import map_root_at
    town.setup(world)
    enter_map(world, load_maps()[102], tile=(56, 58))
    root = map_root_at(bot_root, world, "\n[restock]\nrestock_npc_map = Brightwatr\nquick_potion_check = false\n"
                                        "restock_verify_scan = false\nrestock_max_attempts = 1\n")
    code = START_AND_LOCATE + """
from corvel import actions, config, health
health.note_bag_counts({"hp": 3, "mp": 500})
print("result", actions.auto_restock(city_exit_map="Quarry", city_exit_x=62, city_exit_y=3, city_exit_dir="up",
                                     npc_map=config.get("restock_npc_map", "Brightwater"), scan_first=False))
corvel.stop()
"""
    r = run_py.ok(code, root=root, timeout=240)
    assert "result False" in r.stdout, r.stdout[-3000:]
    spoken = run_control.spoken(world)
    assert spoken.count("restock_npc_map Brightwatr is no map the bot knows; no restock trip can arrive there.") == 1, \
        spoken
    assert spoken.count("Did not reach the city; will retry restock. restock_npc_map says Brightwatr; the character is "
                        "on Brightwater.") == 1, spoken


def test_npc_tiles_off_the_city_map_are_not_walked_to_and_the_trip_names_their_settings(run_py, bot_root, world):
    # The trip's default NPC tiles belong to a larger city: on Brightwater (120 x 90) the storehouse's
    # (68, 167) and the pharmacy's (45, 142) lie beyond its south edge, where the city's gate back to the
    # farm is. The trip walks to neither, stays in the city, and names the settings that give the tiles.
    from practice_world.commands import town, travel
    from practice_world.maps import enter_map, load_maps
    from run_flows import map_root_at
    town.setup(world)
    enter_map(world, load_maps()[102], tile=(56, 58))
    root = map_root_at(bot_root, world, "\n[restock]\nquick_potion_check = false\nrestock_verify_scan = false\n"
                                        "restock_max_attempts = 1\n")
    code = START_AND_LOCATE + """
from corvel import actions, health
health.note_bag_counts({"hp": 3, "mp": 500})
print("result", actions.auto_restock(city_exit_map="Quarry", city_exit_x=62, city_exit_y=3, city_exit_dir="up",
                                     npc_map="Brightwater", scan_first=False))
corvel.stop()
"""
    r = run_py.ok(code, root=root, timeout=240)
    assert "result False" in r.stdout, r.stdout[-3000:]
    with world.lock:
        crossings = [(c[0], c[1]) for c in travel.area(world.state).crossings]
        on = world.state.map_id
    assert crossings == [(102, 12)] and on == 12, (crossings, r.stdout[-3000:])
    spoken = run_control.spoken(world)
    assert spoken.count("Not going to the storehouse: its tile 68, 167 (storage_x, storage_y) is off Brightwater, "
                        "which is 120 by 90.") == 1, spoken
    assert spoken.count("Not going to the pharmacy: its tile 45, 142 (pharmacy_x, pharmacy_y) is off Brightwater, "
                        "which is 120 by 90.") == 1, spoken


def test_a_setting_indented_under_another_is_said_once_as_indented(run_py, tmp_path, world):
    # The dialect reads the indented line as the rest of mp_key's value: min_hp is lost and mp_key names
    # no key. Said once, as what it is, at the start and by the settings check, never as "mp_key 2
    # min_hp = 2500 is not a key" with a line break inside.
    root = run_root(tmp_path, world, "[health]\nmp_key = 2\n    min_hp = 2500\n")
    r = run_py.ok("import corvel\nfor p in corvel.configcheck.check()[0]: print('PROBLEM', p)\n"
                  "corvel.start()\ncorvel.stop()\n", root=root, timeout=120)
    lineno = (root / "config.ini").read_text().splitlines().index("    min_hp = 2500") + 1
    line = (f"min_hp = 2500 on line {lineno} of {root / 'config.ini'} is indented, so the bot reads it as part of "
            "mp_key above it; write it at the start of its line.")
    problems = [p[len("PROBLEM "):] for p in r.stdout.splitlines() if p.startswith("PROBLEM ")]
    assert line in problems and not [p for p in problems if p.startswith("mp_key")], problems
    spoken = run_control.spoken(world)
    assert spoken.count(line) == 1, spoken
    assert not [s for s in spoken if s.startswith("mp_key")], spoken


def test_control_bytes_of_the_file_are_said_escaped(run_py, tmp_path, world):
    root = run_root(tmp_path, world, "[health]\nheal_key = \x1b[31m\n")
    r = run_py.ok("import corvel\nfor p in corvel.configcheck.check()[0]: print('PROBLEM', repr(p))\n", root=root,
                  timeout=120)
    problems = [p for p in r.stdout.splitlines() if p.startswith("PROBLEM ")]
    assert repr("heal_key \\x1b[31m is not a key; healing with key 1, the Large Red Potion's own key; fix "
                "heal_key.") in " ".join(problems), problems
    assert "\\x1b[31m is" in r.stdout and "\x1b" not in r.stdout, r.stdout


def test_a_corvel_root_without_config_ini_is_said_with_the_folder_used(run_py, tmp_path, world):
    # CORVEL_ROOT names a folder without config.ini: the root search goes on, as always, to the folder
    # the script starts in; the start says both folders by name.
    root = run_root(tmp_path, world)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    r = run_py.ok("import corvel\nprint('ROOT', corvel._root.BOT_ROOT)\ncorvel.start()\ncorvel.stop()\n",
                  cwd=root, env={"CORVEL_ROOT": elsewhere}, timeout=120)
    assert f"ROOT {root}" in r.stdout.splitlines(), r.stdout
    line = f"CORVEL_ROOT names {elsewhere}, which has no config.ini; the bot uses {root} instead."
    assert said(world, line) == 1, run_control.spoken(world)


def test_an_agent_port_that_is_no_port_stops_the_start_in_one_line(run_py, tmp_path, world):
    # The start refuses to reach for the default port where none of the user's agents listens, and says
    # so once; no line claims the bot uses the default port.
    root = run_root(tmp_path, world)
    cfg = root / "config.ini"
    cfg.write_text(cfg.read_text().replace(f"agent_port = {world.port}", "agent_port = 4893O"))
    r = run_py("import corvel\ntry:\n    corvel.start()\n    print('the run started')\n"
               "except SystemExit as e:\n    print('start refused')\n", root=root, timeout=120)
    assert "start refused" in r.stdout and "the run started" not in r.stdout, r.stdout + r.stderr
    log = (root / "corvel.log").read_text(encoding="utf-8")
    assert log.count("agent_port 4893O is not a port; the bot did not start.") == 1, log
    assert "48930" not in log and "48930" not in r.stdout, log + r.stdout
