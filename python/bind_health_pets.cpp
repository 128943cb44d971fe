// corvel.health, second half: potion counts, bag rows, the potion scan and the pet; their script-API
// names on the package; and the seams tests drive the bag, the pet's bag walk and the relaunch with.
#include <pybind11/stl.h>

#include "binding.h"
#include "health_fields.h"
#include "live.h"
#include "actions/bag_tabs.h"
#include "shared_state/game_recovery.h"
#include "shops/shops.h"
#include "health/bag_lines.h"
#include "health/hooks.h"
#include "health/pets.h"
#include "health/potion_counts.h"
#include "health/potion_scan.h"
#include "health/state_internal.h"
#include "process/process.h"
#include "shared_state/shared_state.h"

namespace py = pybind11;
namespace hl = corvel::health;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

py::dict potion_counts_dict(const hl::PotionCounts& c) {
    py::dict d;
    d["hp"] = c.hp;
    d["mp"] = c.mp;
    d["pet_hp"] = c.pet_hp;
    d["pet_mp"] = c.pet_mp;
    return d;
}

// What activate_pet answers in Python: False, True, seconds of cooldown, or ("active", hp).
hl::PetActivation pet_activation_from(py::handle r) {
    hl::PetActivation out;
    if (py::isinstance<py::tuple>(r)) {
        auto t = r.cast<py::tuple>();
        if (t.size() >= 1 && py::isinstance<py::str>(t[0]) && t[0].cast<std::string>() == "active") {
            out.kind = hl::PetActivation::active;
            if (t.size() >= 2 && !t[1].is_none()) out.hp = py::int_(t[1]).cast<long long>();
            return out;
        }
    }
    if (py::isinstance<py::bool_>(r)) {
        out.kind = r.cast<bool>() ? hl::PetActivation::activated : hl::PetActivation::failed;
    } else if (py::isinstance<py::int_>(r) || py::isinstance<py::float_>(r)) {
        out.kind = hl::PetActivation::cooldown;
        out.cooldown_left = r.cast<double>();
    } else {
        out.kind = PyObject_IsTrue(r.ptr()) == 1 ? hl::PetActivation::activated : hl::PetActivation::failed;
    }
    return out;
}

}  // namespace

void bind_health_pets(py::module_& pkg) {
    auto m = submodule(pkg, "health");
    m.def("get_pet_hp", &hl::get_pet_hp, release_gil(), "The pet's last accepted HP (0 before the first reading).");
    m.def("get_pet_mp", &hl::get_pet_mp, release_gil(), "The pet's last accepted MP (0 before the first reading).");
    m.def("get_pet_food", &hl::get_pet_food, release_gil());
    m.def("get_potion_counts", [] {
        hl::PotionCounts c;
        {
            corvel::binding::ScopedRelease nogil;
            c = hl::get_potion_counts();
        }
        return potion_counts_dict(c);
    }, "The four potion counts by slot (hp, mp, pet_hp, pet_mp); -1: never read.");
    m.def("get_restock_extra_counts", [] {
        hl::RestockExtraCounts c;
        {
            corvel::binding::ScopedRelease nogil;
            c = hl::get_restock_extra_counts();
        }
        py::dict d;
        d["rice_roll"] = c.rice_roll;
        d["repair"] = c.repair;
        d["plasma"] = c.plasma;
        return d;
    });
    m.def("add_potion_counts",
          [](long long hp, long long mp, long long pet_hp, long long pet_mp, long long rice_roll, long long repair,
             long long plasma) { hl::add_potion_counts({hp, mp, pet_hp, pet_mp, rice_roll, repair, plasma}); },
          py::arg("hp") = 0, py::arg("mp") = 0, py::arg("pet_hp") = 0, py::arg("pet_mp") = 0, py::arg("rice_roll") = 0,
          py::arg("repair") = 0, py::arg("plasma") = 0, release_gil(),
          "Credit purchased quantities to the counts already read (a count never read stays -1).");
    m.def("note_bag_counts", &hl::note_bag_counts, py::arg("counts"), release_gil());
    m.def("parse_bag_line", [](const std::optional<std::string>& text) -> py::object {
        const auto row = hl::parse_bag_line(text.value_or(""));
        if (!row) return py::none();
        return py::make_tuple(row->name, row->count, row->restricted);
    }, py::arg("text"));
    m.def("_classify_potion", &hl::classify_potion, py::arg("name_lower"));
    m.def("_classify_bag_item", &hl::classify_bag_item, py::arg("name_lower"), release_gil());
    m.def("_potion_announce_regex", &hl::potion_announce_regex);
    m.def("update_potion_count_from_hotkey", &hl::update_potion_count_from_hotkey, py::arg("slot"), py::arg("count"),
          py::arg("restricted"), release_gil());
    m.def("scan_potions", &hl::scan_potions, release_gil(),
          "Walk the bag's Potion and Food list and store every potion count at once.");

    m.def("pet_hp_from_memory", &hl::pet_hp_from_memory, release_gil());
    m.def("note_pet_hp_from_snapshot", &hl::note_pet_hp_from_snapshot, py::arg("hp"), release_gil());
    m.def("pet_on_respawn_cooldown", &hl::pet_on_respawn_cooldown);
    m.def("pet_feed_failure_action", &hl::pet_feed_failure_action, py::arg("on_cooldown"), py::arg("rolls"),
          py::arg("roll_min"));
    m.def("_pet_t_pattern", &hl::pet_t_pattern);
    m.def("enable_pet_auto_activate", &hl::enable_pet_auto_activate, release_gil(),
          "Re-summon the pet when it dies or goes missing (also turns pet care and feeding on).");
    m.def("disable_pet_auto_activate", &hl::disable_pet_auto_activate, release_gil());

    // Tests: the bag's tabs, the pet's bag walk and the relaunch as a Python callable gives them (None:
    // the fallback again). The bag: fn("potions_food" | "items_tab", timeout) -> bool. The pet:
    // fn(name) -> False | True | seconds | ("active", hp). The relaunch: fn() -> bool, with relaunch on.
    m.def("_set_bag_nav_source", [](py::object fn) {
        if (fn.is_none()) return shops::set_bag_tab_walks();
        PyCallback cb{fn};
        actions::nav_to_potions_food_hook().set([cb](double t) { return cb.call<bool>(std::string("potions_food"), t); });
        actions::nav_to_items_tab_hook().set([cb](double t) { return cb.call<bool>(std::string("items_tab"), t); });
    }, py::arg("fn"));
    m.def("_set_activate_pet_source", [](py::object fn) {
        if (fn.is_none()) return hl::activate_pet_hook().set({});
        PyCallback cb{fn};
        hl::activate_pet_hook().set([cb](const std::string& name) {
            HostEntry entry;
            if (!entry) throw corvel::RuntimeError("Python host is closing");
            py::gil_scoped_acquire gil;
            py::object r;
            try {
                r = cb.object()(name);
            } catch (py::error_already_set& e) {
                rethrow_python_error(e);
            }
            return pet_activation_from(r);
        });
    }, py::arg("fn"));
    m.def("_set_restart_path", [](py::object fn) {
        if (fn.is_none()) return process::set_relaunch_answers();
        PyCallback cb{fn};
        shared_state::restart_enabled_hook().set([] { return true; });
        shared_state::restart_and_login_hook().set([cb](bool) { return cb.call<bool>(); });
    }, py::arg("fn"));

    add_live(m, {
        {"_pet_hp_current", [] { return health_field(&hl::detail::State::pet_hp_current); }},
        {"_pet_mp_current", [] { return health_field(&hl::detail::State::pet_mp_current); }},
        {"_pet_food_current", [] { return health_field(&hl::detail::State::pet_food_current); }},
        {"_pet_hp_potions_available", [] { return health_field(&hl::detail::State::pet_hp_potions_available); }},
        {"_pet_mp_potions_available", [] { return health_field(&hl::detail::State::pet_mp_potions_available); }},
        {"_rice_roll_available", [] { return health_field(&hl::detail::State::rice_roll_available); }},
        {"_repair_available", [] { return health_field(&hl::detail::State::repair_available); }},
        {"_plasma_available", [] { return health_field(&hl::detail::State::plasma_available); }},
        {"_pet_hp_potions_consumed", [] { return health_field(&hl::detail::State::pet_hp_potions_consumed); }},
        {"_pet_mp_potions_consumed", [] { return health_field(&hl::detail::State::pet_mp_potions_consumed); }},
        {"_pet_auto_activate", &hl::pet_auto_activate},
        {"_pet_death_count", &hl::pet_death_count},
        {"_pet_activating", [] { return hl::detail::state().pet_activating.is_set(); }},
        {"_pet_zero_polls", [] { return hl::detail::state().pet_zero_polls.load(); }},
        {"_pet_feed_failures", [] { return hl::detail::state().pet_feed_failures.load(); }},
        {"_next_pet_activate_at", [] { return script_time(hl::detail::state().next_pet_activate_at.load()); }},
    });

    for (const char* name : {"get_pet_hp", "get_pet_mp", "get_potion_counts", "add_potion_counts", "scan_potions",
                             "enable_pet_auto_activate", "disable_pet_auto_activate"})
        pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
