// The package itself: run control's operations and state, the names other bindings left on the
// package, and the export list. Runs after every submodule, so every name it publishes exists.
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "base/state_resets.h"
#include "binding.h"
#include "keyboard/hotkey.h"
#include "live.h"
#include "package/exit_routine.h"
#include "package/hotkeys.h"
#include "package/obstacles.h"
#include "package/run_control.h"
#include "speak/speak.h"

namespace py = pybind11;
namespace pk = corvel::package;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

constexpr const char* kDoc =
    "corvel  \u2014  Public API\n"
    "\n"
    "Import everything from here in your scripts:\n"
    "\n"
    "    from corvel import *\n"
    "\n"
    "Or import specific things:\n"
    "\n"
    "    from corvel import keypress, goposition, wait_for, timewait, on_speech\n";

// The script API in its fixed order. A name joins __all__ once its module binds it.
constexpr const char* kScriptApi[] = {
    "start", "stop", "keypress", "keydown", "keyup", "type_string", "type_unicode", "type_digits",
    "type_digits_to_hwnd", "paste_text", "set_keyboard_delay", "on_speech", "add_handler", "remove_handler",
    "clear_handlers", "wait_for", "last_spoken", "recent_speech", "inject_speech", "start_health_monitor",
    "stop_health_monitor", "enable_regen", "disable_regen", "enable_pet_regen", "disable_pet_regen",
    "enable_pet_food", "disable_pet_food", "travel_to", "can_walk_to", "current_map_id", "reachable_from",
    "goposition", "goposition_map", "current_position", "current_map", "load_mapwall", "declare_wall_alias",
    "walk_off_map", "verify_position_readable", "enable_wall_recording", "disable_wall_recording",
    "compile_and_save", "maybe_compile", "declare_exit_region", "farm_patrol", "enable_hazard_escape",
    "disable_hazard_escape", "enable_mob_hunt", "disable_mob_hunt", "map_explorer", "open_game_window",
    "focus_game", "is_game_running", "find_game_window", "timewait", "sleep", "set_interval", "del_interval",
    "clear_intervals", "enable_obstacles", "disable_obstacles", "clear_obstacles", "playfile", "speak", "entry",
    "run_script", "check_abort", "enable_mount", "disable_mount", "activate_pet", "get_char_name",
    "get_char_info", "auto_accept_team", "clear_bag", "create_team", "xp_card_pause", "xp_card_resume",
    "xp_card_auto_pause", "xp_card_auto_resume", "menu_search", "find_object", "enable_enemy_mode",
    "get_current_target", "enable_attack", "disable_attack", "enable_nav_attack", "disable_nav_attack",
    "enable_single_target_attack", "disable_single_target_attack", "set_speed_attack", "set_attack_type",
    "attack", "enable_melee", "disable_melee", "ignore_mob", "clear_ignored_mobs", "open_market",
    "search_items", "enable_clearbag", "disable_clearbag", "enable_key_esc", "disable_key_esc",
    "set_movement_bounds", "start_random_going", "stop_random_going", "enable_xp_control",
    "disable_xp_control", "stop_go", "start_go", "sell_collection", "sell_fragments", "master_synth",
    "master_synth_frag", "master_weapons", "make_socket", "enable_repair", "disable_repair",
    "take_from_storage", "deposit_to_storage", "enable_auto_chest", "disable_auto_chest",
    "enable_auto_close_menus", "disable_auto_close_menus", "enable_auto_reply", "disable_auto_reply",
    "enable_gang_recruit", "disable_gang_recruit", "enable_team_add", "disable_team_add",
    "team_startup_check", "quit_game", "set_fusion_beast", "enable_auto_resurrect", "disable_auto_resurrect",
    "auto_restock", "assign_potions_to_hotkeys", "repair_item_name", "enable_restart", "disable_restart",
    "start_game", "scan_potions", "get_hp", "get_mp", "get_pet_hp", "get_pet_mp", "get_potion_counts",
    "add_potion_counts", "enable_pet_auto_activate", "disable_pet_auto_activate", "cfg_get", "cfg_int",
    "cfg_float", "cfg_bool", "cfg_list", "cfg_set", "cfg_load", "is_background_mode", "hotkey_display",
    "info_lock", "query_lock",
};

// Live values of the run-control state (other modules read _abort_flag and friends).
void add_run_state(py::module_& pkg) {
    add_live(pkg, {
        {"_abort_flag", &pk::abort_flag},
        {"_background_mode", &pk::background_mode},
        {"_obstacle_detected", &pk::obstacle_detected,
         [](py::handle v) { pk::set_obstacle_detected(v.cast<bool>()); }},
        {"_nvda_dll_missing", &corvel::speak::speech_missing},
        {"_bg_hotkey_thread", &pk::bg_hotkey_thread},
        {"_nvda_dll", [] { return py::none(); }},
        {"_obstacle_handler_ref", [] { return speech_pattern_object(pk::obstacle_handler()); }},
        {"_pause_announced", [] { return pk::pause_announce_state().announced; }},
        {"_pause_was_quiet", [] { return pk::pause_announce_state().was_quiet; }},
        {"_pause_announce_times",
         [] {
             const pk::PauseAnnounceState s = pk::pause_announce_state();
             py::dict times;
             times["pause"] = script_time(s.pause_time);
             times["resume"] = script_time(s.resume_time);
             return times;
         }},
        {"_focus_pause_started", [] { return script_time(pk::focus_state().pause_started); }},
        {"_focus_last_alert", [] { return script_time(pk::focus_state().last_alert); }},
        {"_focus_last_refocus", [] { return script_time(pk::focus_state().last_refocus); }},
        {"_dc_since", [] { return script_time(pk::dc_state().since); }},
        {"_dc_next_nag", [] { return script_time(pk::dc_state().next_nag); }},
        {"_dc_next_login_try", [] { return script_time(pk::dc_state().next_login_try); }},
        {"_dc_next_offline_say", [] { return script_time(pk::dc_state().next_offline_say); }},
        {"_dc_relaunch_tried", [] { return pk::dc_state().relaunch_tried; }},
        {"_locked_logged_at", [] { return script_time(pk::locked_logged_at()); }},
        {"_startup_focus_grace_until", [] { return script_time(pk::startup_focus_grace_until()); }},
        {"_grace_unfocused_since", [] { return script_time(pk::grace_unfocused_since()); }},
        {"_xp_card_state", &pk::xp_card_state},
        {"_xp_card_last_flow", [] { return script_time(pk::xp_card_last_flow()); }},
        {"_xp_card_absent_until", [] { return script_time(pk::xp_card_absent_until()); }},
    });
}

}  // namespace

void bind_package(py::module_& pkg) {
    pkg.doc() = kDoc;

    py::object shared = pkg.attr("shared_state");
    for (const char* name : {"suppress_focus_pause", "game_disconnected", "login_in_progress"})
        pkg.attr(name) = shared.attr(name);

    // Constants.
    pkg.attr("_PAUSE_TICK_SEC") = pk::PAUSE_TICK_SEC;
    pkg.attr("_ANNOUNCE_MIN_GAP") = pk::ANNOUNCE_MIN_GAP;
    pkg.attr("_DC_RELAUNCH_AFTER") = pk::DC_RELAUNCH_AFTER;
    pkg.attr("_DC_LOGIN_AFTER") = pk::DC_LOGIN_AFTER;
    pkg.attr("_DC_LOGIN_RETRY_EVERY") = pk::DC_LOGIN_RETRY_EVERY;
    pkg.attr("_DC_NAG_AFTER") = pk::DC_NAG_AFTER;
    pkg.attr("_DC_NAG_EVERY") = pk::DC_NAG_EVERY;
    pkg.attr("_FOCUS_NAG_AFTER") = pk::FOCUS_NAG_AFTER;
    pkg.attr("_FOCUS_RETRY_EVERY") = pk::FOCUS_RETRY_EVERY;
    pkg.attr("_FOCUS_ALARM_AFTER") = pk::FOCUS_ALARM_AFTER;
    pkg.attr("_XP_CARD_ABSENT_BACKOFF") = pk::XP_CARD_ABSENT_BACKOFF;
    py::dict archetypes, vk, display;
    for (const auto& [k, v] : pk::class_archetypes()) archetypes[py::str(k)] = v;
    for (const auto& [k, v] : corvel::keyboard::hotkey_modifier_vk()) vk[py::str(k)] = v;
    for (const auto& [k, v] : corvel::keyboard::hotkey_modifier_display()) display[py::str(k)] = v;
    pkg.attr("CLASS_ARCHETYPES") = archetypes;
    pkg.attr("_BG_HOTKEY_VK") = vk;
    pkg.attr("_BG_HOTKEY_DISPLAY") = display;

    // The five locks: the C++ locks themselves.
    const auto ref = py::return_value_policy::reference;
    pkg.attr("_pause_announce_lock") = py::cast(&pk::pause_announce_lock(), ref);
    pkg.attr("_focus_lock") = py::cast(&pk::focus_lock(), ref);
    pkg.attr("_dc_login_lock") = py::cast(&pk::dc_login_lock(), ref);
    pkg.attr("_dc_lock") = py::cast(&pk::dc_lock(), ref);
    pkg.attr("_xp_card_lock") = py::cast(&pk::xp_card_lock(), ref);

    // The pump and the waits.
    pkg.def("check_abort", &pk::check_abort, release_gil(),
            "Raise SystemExit('Script aborted by user.') once the run is aborted, or 'The bot stopped the run: <what it "
            "said>' once the bot stopped it itself; hold while paused.");
    pkg.def("timewait", &pk::timewait, py::arg("seconds"), release_gil(),
            "Pause script execution for the given number of seconds.");
    pkg.def("sleep", &pk::sleep, py::arg("seconds"), release_gil(), "Alias for timewait.");
    pkg.def(
        "_announce_pause_once",
        [](const std::string& tag, const std::string& message, const std::string& speak_text) {
            pk::announce_pause_once(tag, message, speak_text);
        },
        py::arg("tag"), py::arg("message"), py::arg("speak_text"), release_gil());
    pkg.def(
        "_announce_resume_once",
        [](const std::string& tag, const std::string& message, const std::string& speak_text) {
            pk::announce_resume_once(tag, message, speak_text);
        },
        py::arg("tag"), py::arg("message"), py::arg("speak_text"), release_gil());
    pkg.def("_note_paused", &pk::note_paused, py::arg("active"), release_gil());
    pkg.def("_dc_reset", &pk::dc_reset, release_gil());

    pkg.def(
        "speak", [](const std::string& text) { corvel::speak::speak(text); }, py::arg("text"), release_gil(),
        "Say the text through the screen reader (or print it as '[speak] <text>').");
    pkg.def("world_is_loaded", &pk::world_is_loaded, release_gil());
    pkg.def("_ensure_world_loaded", &pk::ensure_world_loaded, release_gil());
    pkg.def("is_background_mode", &pk::background_mode, "Whether background mode is on.");

    pkg.def("start", &pk::start, py::arg("character_cfg") = py::none(), py::arg("speech_mode") = py::none(),
            release_gil(),
            "Start all bot subsystems.\nCall this at the top of every script before doing anything else.");
    pkg.def("stop", &pk::stop, release_gil(), "Stop all bot subsystems cleanly.");

    // Tests: how often the start-time handlers were registered; forget the speech output's verdict.
    pkg.def("_start_handler_registrations", &pk::start_handler_registrations);
    pkg.def("_reset_speech_output", [] { corvel::speak::set_speech_library_for_tests(nullptr); });
    // Tests: every module as a fresh process has it (every run reset and test reset), and the registry's
    // modules in the order they run.
    pkg.def("_fresh_state", &corvel::state_resets::test_all, release_gil());
    pkg.def("_state_modules", [] {
        std::vector<std::string> names;
        for (const auto& e : corvel::state_resets::entries()) names.emplace_back(e.module);
        return names;
    });

    add_run_state(pkg);

    // The run's exit routine, registered after every other module's so it runs first (last in, first
    // out): the character stops before the learned files and the session log are written.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        corvel::binding::ScopedRelease nogil;
        pk::at_process_exit();
    }));

    py::list all;
    for (const char* name : kScriptApi)
        if (py::hasattr(pkg, name)) all.append(name);
    pkg.attr("__all__") = all;
}

}  // namespace corvel::binding
