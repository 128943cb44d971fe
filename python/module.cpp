// The extension module `corvel`: the runtime hooks, then every submodule in import order (a module
// binds after the ones whose names it uses), and the package's own names last.
#include "binding.h"
#include "console_stream.h"
#include "package/load.h"

namespace cb = corvel::binding;

// PYBIND11_MODULE's entry point, whose import error says why when the binding knows it (one line a
// listener understands, the reader's own error as its cause) instead of "initialization failed".
static pybind11::module_::module_def corvel_module_def;
static void init_corvel(pybind11::module_& m);

PYBIND11_PLUGIN_IMPL(corvel) {
    PYBIND11_CHECK_PYTHON_VERSION
    PYBIND11_ENSURE_INTERNALS_READY
    auto m = pybind11::module_::create_extension_module("corvel", nullptr, &corvel_module_def);
    try {
        init_corvel(m);
        return m.ptr();
    } catch (pybind11::error_already_set& e) {
        const std::string why = cb::import_failure().empty() ? "initialization failed" : cb::import_failure();
        pybind11::raise_from(e, PyExc_ImportError, why.c_str());
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
}

static void init_corvel(pybind11::module_& m) {
    m.doc() = "corvel: the unattended farming engine for Vellmark.";
    corvel::package::load();  // the modules' hooks, before any submodule is bound
    cb::init_package(m);

    cb::bind_base(m);
    cb::bind_root(m);
    cb::bind_version(m);
    cb::bind_config(m);
    cb::bind_logger(m);
    cb::bind_shared_state(m);
    cb::bind_configcheck(m);
    cb::bind_session_log(m);
    cb::bind_cloud(m);
    cb::bind_report(m);
    cb::bind_speech(m);
    cb::bind_agentlink(m);
    cb::bind_game_strings(m);
    cb::bind_keyboard(m);
    cb::bind_memsafe(m);
    cb::bind_gamehp(m);
    cb::bind_gamepos(m);
    cb::bind_window(m);
    cb::bind_navigation(m);
    cb::bind_navigation_position(m);
    cb::bind_navigation_walk(m);
    cb::bind_wall_recorder(m);
    cb::bind_purse(m);
    cb::bind_actions(m);
    cb::bind_actions_shops(m);
    cb::bind_patrol(m);
    cb::bind_patrol_heat(m);
    cb::bind_patrol_relocate(m);
    cb::bind_patrol_farm(m);
    cb::bind_patrol_watchdog(m);
    cb::bind_patrol_hazard(m);
    cb::bind_respawn(m);
    cb::bind_boss_tracker(m);
    cb::bind_atlas(m);
    cb::bind_travel(m);
    cb::bind_npc_atlas(m);
    cb::bind_hunt(m);
    cb::bind_combat(m);
    cb::bind_health(m);
    cb::bind_health_pets(m);
    cb::bind_buffs(m);
    cb::bind_procs(m);
    cb::bind_items(m);
    cb::bind_items_bag(m);
    cb::bind_items_trade(m);
    cb::bind_restock(m);
    cb::bind_repair(m);
    cb::bind_session(m);
    cb::bind_chat(m);
    cb::bind_chain(m);
    cb::bind_process(m);
    cb::bind_package_hotkeys(m);
    cb::bind_package_watch(m);
    cb::bind_package_window(m);
    cb::bind_package_chores(m);
    cb::bind_stats(m);
    cb::bind_updater(m);
    cb::bind_package(m);
    cb::release_unfinished_lines_at_exit();  // last: its exit routine runs before the modules' own
}
