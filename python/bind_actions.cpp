// corvel.actions: the coordination flags (the walk pause, the movement stop and the death-recovery
// flag, as fights, flows and scripts set them and the walker reads them) and the menu core (menu
// search, radar modes, talking range, closing panels, finding an object by name).
#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "actions/coordination.h"
#include "actions/find_object.h"
#include "actions/fusion.h"
#include "actions/menus.h"
#include "actions/npc_range.h"
#include "actions/panels.h"
#include "actions/public_time.h"
#include "actions/radar.h"
#include "repair/repair.h"
#include "shared_state/errands.h"

namespace py = pybind11;
namespace ac = corvel::actions;
using corvel::binding::internal_time;
using corvel::binding::release_gil;

namespace corvel::binding {

void bind_actions(py::module_& pkg) {
    auto m = submodule(pkg, "actions");
    m.def("_claim_nav_pause", &ac::claim_nav_pause);
    m.def("_defer_nav_pause_clear", &ac::defer_nav_pause_clear, py::arg("max_wait") = 300.0, release_gil());
    m.def("stop_go", &ac::stop_go, release_gil());
    m.def("start_go", &ac::start_go);
    m.def("is_death_recovering", &shared_state::is_death_recovering);
    m.def("death_generation", &shared_state::death_generation);
    add_live(m, {
        {"_nav_paused", &ac::nav_paused, [](py::handle v) { ac::set_nav_paused(v.cast<bool>()); }},
        {"_nav_pause_gen", &ac::nav_pause_gen},
        {"_movement_stopped", &ac::movement_stopped, [](py::handle v) { ac::set_movement_stopped(v.cast<bool>()); }},
        {"_repair_active", &corvel::repair::repair_active},
    });

    m.attr("INTERACT_YARDS") = ac::INTERACT_YARDS;
    m.def("menu_search", &ac::menu_search, py::arg("search_text"), py::arg("nav_key") = "s",
          py::arg("max_steps") = 50, py::arg("confirm_key") = "enter", release_gil());
    m.def("write", &ac::write, py::arg("text"), release_gil());
    m.def("entry_field", &ac::entry_field, py::arg("prompt") = "", release_gil());
    m.def("_ensure_enemies_mode", &ac::ensure_enemies_mode, py::arg("max_cycles") = 8, release_gil());
    m.def("_enable_npcs_mode", &ac::enable_npcs_mode, py::arg("force") = false, release_gil());
    m.def("enable_enemy_mode", &ac::enable_enemy_mode, release_gil());
    m.def("_yards_in", [](const std::optional<std::string>& text) { return ac::yards_in(text); },
          py::arg("text"));
    m.def("_npc_tile_direct",
          [](const std::optional<std::string>& name) -> py::object {
              std::optional<corvel::TilePos> t;
              {
                  corvel::binding::ScopedRelease nogil;
                  t = ac::npc_tile_direct(name.value_or(""));
              }
              if (!t) return py::none();
              return py::make_tuple(t->x, t->y);
          },
          py::arg("name"));
    m.def("_close_enough_to_interact",
          [](const std::string& name, const std::string& hit_text, double deadline) {
              return ac::close_enough_to_interact(name, hit_text, internal_time(deadline));
          },
          py::arg("name"), py::arg("hit_text"), py::arg("deadline"), release_gil());
    m.def("ensure_no_panels", &ac::ensure_no_panels, py::arg("max_esc") = 4, release_gil());
    m.def("find_object", &ac::find_object, py::arg("name"), py::arg("depth") = 10, py::arg("timeout") = 30.0,
          py::arg("mode") = py::none(), release_gil());

    // The fusion beast and the public-area time the panel walks read.
    m.def(
        "fusion_status",
        [](int max_steps) {
            ac::FusionStatus s;
            {
                corvel::binding::ScopedRelease nogil;
                s = ac::fusion_status(max_steps);
            }
            return py::make_tuple(s.first, s.second ? py::object(py::str(*s.second)) : py::object(py::none()));
        },
        py::arg("max_steps") = ac::FUSION_PANEL_STEPS);
    m.def("fusion_power", &ac::fusion_power, py::arg("timeout") = ac::FUSION_POWER_TIMEOUT, release_gil());
    m.def(
        "_fusion_form_matches",
        [](const std::optional<std::string>& form, const std::optional<std::string>& name) {
            return ac::fusion_form_matches(form.value_or(""), name.value_or(""));
        },
        py::arg("form"), py::arg("name"));
    m.def("set_fusion_beast", &ac::set_fusion_beast, py::arg("mounted"), release_gil());
    m.def("_set_fusion_beast_locked", &ac::set_fusion_beast_locked, py::arg("desired"), py::arg("name"), release_gil());
    m.def("_fusion_bag_toggle", &ac::fusion_bag_toggle, py::arg("name"), release_gil());
    m.def("_note_public_time", [](const std::string& line) { ac::note_public_time(line); }, py::arg("line"));
    m.def("public_time_left", &ac::public_time_left);
    m.def("public_time_consumed", &ac::public_time_consumed);
    m.def("_forget_public_time", &ac::detail::forget_public_time);

    // The script API's names are these very objects.
    for (const char* name : {"menu_search", "find_object", "enable_enemy_mode", "stop_go", "start_go", "set_fusion_beast"})
        pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
