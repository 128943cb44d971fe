// corvel.health: the health thread, its switches, readings, thresholds and the potion gate; the
// script API's health names on the package.
#include <pybind11/stl.h>

#include "binding.h"
#include "health_fields.h"
#include "live.h"
#include "health/healer_channel.h"
#include "health/health.h"
#include "health/potion_gate.h"
#include "health/readings.h"
#include "health/state_internal.h"
#include "shared_state/shared_state.h"

namespace py = pybind11;
namespace hl = corvel::health;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

}  // namespace

void bind_health(py::module_& pkg) {
    auto m = submodule(pkg, "health");
    m.def("start", &hl::start, release_gil(), "Start the health thread (corvel-health) unless it runs.");
    m.def("stop", &hl::stop, release_gil(), "Let the health thread run out; it does not wait.");
    m.def("reset_run_counters", &hl::reset_run_counters, release_gil());
    m.def("enable_regen", &hl::enable_regen);
    m.def("disable_regen", &hl::disable_regen);
    m.def("enable_pet_regen", &hl::enable_pet_regen);
    m.def("disable_pet_regen", &hl::disable_pet_regen);
    m.def("enable_pet_food", &hl::enable_pet_food);
    m.def("disable_pet_food", &hl::disable_pet_food);
    m.def("get_hp", &hl::get_hp, release_gil(), "The character's last accepted HP (0 before the first reading).");
    m.def("get_mp", &hl::get_mp, release_gil(), "The character's last accepted MP (0 before the first reading).");
    m.def("hp_reading", [] {
        hl::HpReading r;
        {
            corvel::binding::ScopedRelease nogil;  // takes info_lock
            r = hl::hp_reading();
        }
        return py::make_tuple(r.hp, r.age);
    });
    m.def("heal_threshold", &hl::heal_threshold, release_gil());
    m.def("pet_heal_threshold", &hl::pet_heal_threshold, release_gil());
    m.def("potion_cd", &hl::potion_cd, py::arg("slot"));
    m.def("potion_ready", &hl::potion_ready, py::arg("slot"));
    m.def("potion_cd_left", &hl::potion_cd_left, py::arg("slot"));
    m.def("note_potion_used", &hl::note_potion_used, py::arg("slot"));
    m.def("reset_potion_gate", &hl::reset_potion_gate);
    m.def("healer_recovery_active", &hl::healer_recovery_active);
    m.def("_thread_alive", &hl::thread_alive);
    add_live(m, {
        {"_running", [] { return hl::detail::state().running.load(); }},
        {"_regen_enabled", &hl::regen_enabled},
        {"_pet_regen_enabled", &hl::pet_regen_enabled},
        {"_pet_food_enabled", &hl::pet_food_enabled},
        {"_hp_current", [] { return health_field(&hl::detail::State::hp_current); }},
        {"_mp_current", [] { return health_field(&hl::detail::State::mp_current); }},
        {"_hp_read_time", [] { return script_time(health_field(&hl::detail::State::hp_read_time)); }},
        {"_hp_live_time", [] { return script_time(hl::hp_live_time()); }},
        {"_hp_max_seen", [] { return hl::detail::state().hp_max_seen.load(); }},
        {"_hp_potions_available", [] { return health_field(&hl::detail::State::hp_potions_available); }},
        {"_mp_potions_available", [] { return health_field(&hl::detail::State::mp_potions_available); }},
        {"_hp_banks_used", [] { return hl::detail::state().hp_banks_used.load(); }},
        {"_mp_banks_used", [] { return hl::detail::state().mp_banks_used.load(); }},
        {"_hp_potions_consumed", [] { return health_field(&hl::detail::State::hp_potions_consumed); }},
        {"_mp_potions_consumed", [] { return health_field(&hl::detail::State::mp_potions_consumed); }},
        {"_loop_started_at", [] { return script_time(hl::detail::state().loop_started_at.load()); }},
        {"_hp_potion_next", [] { return script_time(hl::detail::state().hp_potion_next.load()); }},
        {"_potion_alarm_at", [] { return script_time(hl::detail::state().potion_alarm_at.load()); }},
        {"_presses_unanswered", [] { return health_field(&hl::detail::State::presses_unanswered); }},
        {"_hp_potion_ready", [] { return hl::detail::state().hp_potion_ready.load(); }},
        {"_hp_heal_ready", [] { return hl::detail::state().hp_heal_ready.load(); }},
    });

    // The script API's health names are the module's own functions.
    for (const char* name : {"enable_regen", "disable_regen", "enable_pet_regen", "disable_pet_regen",
                             "enable_pet_food", "disable_pet_food", "get_hp", "get_mp"})
        pkg.attr(name) = m.attr(name);
    pkg.attr("start_health_monitor") = m.attr("start");
    pkg.attr("stop_health_monitor") = m.attr("stop");
}

}  // namespace corvel::binding
