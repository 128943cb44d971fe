"""The package module: what importing it does (and does not), its export list and its names."""

from __future__ import annotations

import corvel

FULL_API = """
start stop keypress keydown keyup type_string type_unicode type_digits type_digits_to_hwnd paste_text
set_keyboard_delay on_speech add_handler remove_handler clear_handlers wait_for last_spoken recent_speech
inject_speech start_health_monitor stop_health_monitor enable_regen disable_regen enable_pet_regen
disable_pet_regen enable_pet_food disable_pet_food travel_to can_walk_to current_map_id reachable_from
goposition goposition_map current_position current_map load_mapwall declare_wall_alias walk_off_map
verify_position_readable enable_wall_recording disable_wall_recording compile_and_save maybe_compile
declare_exit_region farm_patrol enable_hazard_escape disable_hazard_escape enable_mob_hunt disable_mob_hunt
map_explorer open_game_window focus_game is_game_running find_game_window timewait sleep set_interval
del_interval clear_intervals enable_obstacles disable_obstacles clear_obstacles playfile speak entry
run_script check_abort enable_mount disable_mount activate_pet get_char_name get_char_info auto_accept_team
clear_bag create_team xp_card_pause xp_card_resume xp_card_auto_pause xp_card_auto_resume menu_search
find_object enable_enemy_mode get_current_target enable_attack disable_attack enable_nav_attack
disable_nav_attack enable_single_target_attack disable_single_target_attack set_speed_attack
set_attack_type attack enable_melee disable_melee ignore_mob clear_ignored_mobs open_market search_items
enable_clearbag disable_clearbag enable_key_esc disable_key_esc set_movement_bounds start_random_going
stop_random_going enable_xp_control disable_xp_control stop_go start_go sell_collection sell_fragments
master_synth master_synth_frag master_weapons make_socket enable_repair disable_repair take_from_storage
deposit_to_storage enable_auto_chest disable_auto_chest enable_auto_close_menus disable_auto_close_menus
enable_auto_reply disable_auto_reply enable_gang_recruit disable_gang_recruit enable_team_add
disable_team_add team_startup_check quit_game set_fusion_beast enable_auto_resurrect disable_auto_resurrect
auto_restock assign_potions_to_hotkeys repair_item_name enable_restart disable_restart start_game
scan_potions get_hp get_mp get_pet_hp get_pet_mp get_potion_counts add_potion_counts
enable_pet_auto_activate disable_pet_auto_activate cfg_get cfg_int cfg_float cfg_bool cfg_list cfg_set
cfg_load is_background_mode hotkey_display info_lock query_lock
""".split()

PAGE_DOC = ("corvel  \u2014  Public API\n\nImport everything from here in your scripts:\n\n"
            "    from corvel import *\n\nOr import specific things:\n\n"
            "    from corvel import keypress, goposition, wait_for, timewait, on_speech\n")


def test_export_list_is_the_fixed_order_of_the_names_that_exist():
    assert len(FULL_API) == 160 and len(set(FULL_API)) == 160
    missing = [n for n in FULL_API if not hasattr(corvel, n)]
    assert corvel.__all__ == [n for n in FULL_API if n not in missing], f"still to come: {missing}"
    # The list only grows: every name of run control's own Parts is already here.
    for name in ("start", "stop", "check_abort", "timewait", "sleep", "speak", "is_background_mode",
                 "info_lock", "query_lock", "cfg_get", "keypress", "on_speech"):
        assert name in corvel.__all__


def test_star_import_binds_exactly_the_export_list():
    scope: dict = {}
    exec("from corvel import *", scope)
    names = set(scope) - {"__builtins__"}
    assert names == set(corvel.__all__)
    for private in ("world_is_loaded", "suppress_focus_pause", "game_disconnected", "login_in_progress",
                    "CLASS_ARCHETYPES", "config", "speech"):
        assert private not in names
        assert hasattr(corvel, private)


def test_re_exports_are_the_modules_own_objects():
    pairs = {"cfg_get": corvel.config.get, "cfg_set": corvel.config.set, "cfg_load": corvel.config.load,
             "set_keyboard_delay": corvel.keyboard.set_delay, "inject_speech": corvel.speech.inject,
             "info_lock": corvel.shared_state.info_lock, "query_lock": corvel.shared_state.query_lock}
    for name, obj in pairs.items():
        assert getattr(corvel, name) is obj, name
    assert corvel.game_disconnected is corvel.shared_state.game_disconnected


def test_module_text_constants_and_flags():
    assert corvel.__doc__ == PAGE_DOC
    assert list(corvel.CLASS_ARCHETYPES.items()) == [
        ("warrior", "melee"), ("assassin", "melee"), ("ork", "melee"), ("orc", "melee"), ("priest", "healer"),
        ("sorcerer", "healer"), ("sorceror", "healer"), ("elf", "ranged"), ("mage", "ranged"), ("hunter", "ranged")]
    assert corvel._BG_HOTKEY_VK["win"] == corvel._BG_HOTKEY_VK["lwin"] == 91
    assert corvel._BG_HOTKEY_DISPLAY["rshift"] == "RShift"
    assert (corvel._PAUSE_TICK_SEC, corvel._ANNOUNCE_MIN_GAP, corvel._DC_LOGIN_AFTER) == (0.1, 2.0, 90.0)
    assert corvel._obstacle_detected is False and corvel._nvda_dll_missing in (False, True)
    assert sorted(corvel._pause_announce_times) == ["pause", "resume"]


def test_import_starts_nothing(run_py, tmp_path):
    r = run_py.ok("""
import threading, corvel
print(sorted(n for n in corvel._base.thread_names() if n.startswith("corvel-")))
print([t.name for t in threading.enumerate() if t.name.startswith("corvel-")])
print(corvel.speech._handler_count(), corvel._start_handler_registrations())
print(corvel.is_background_mode(), corvel._abort_flag, corvel.game_disconnected.is_set())
print(corvel.suppress_focus_pause.is_set(), corvel.speech._running)
""", root=tmp_path)
    lines = r.stdout.splitlines()[-5:]
    assert lines[0] == "[]" and lines[1] == "[]"
    assert lines[2].split()[1] == "0"
    assert lines[3] == "False False False"
    assert lines[4] == "True False"
