// corvel.actions (coordination flags): the walk pause, the movement stop and the death-recovery
// flag, as fights, flows and scripts set them and the walker reads them.
#include "binding.h"
#include "live.h"
#include "actions/coordination.h"
#include "actions/repair.h"

namespace py = pybind11;
namespace ac = corvel::actions;
using corvel::binding::release_gil;

namespace corvel::binding {

void bind_actions(py::module_& pkg) {
    auto m = submodule(pkg, "actions");
    m.def("_claim_nav_pause", &ac::claim_nav_pause);
    m.def("_defer_nav_pause_clear", &ac::defer_nav_pause_clear, py::arg("max_wait") = 300.0, release_gil());
    m.def("stop_go", &ac::stop_go, release_gil());
    m.def("start_go", &ac::start_go);
    m.def("is_death_recovering", &ac::is_death_recovering);
    m.def("death_generation", &ac::death_generation);
    add_live(m, {
        {"_nav_paused", &ac::nav_paused, [](py::handle v) { ac::set_nav_paused(v.cast<bool>()); }},
        {"_nav_pause_gen", &ac::nav_pause_gen},
        {"_movement_stopped", &ac::movement_stopped, [](py::handle v) { ac::set_movement_stopped(v.cast<bool>()); }},
        {"_repair_active", &ac::repair_active},
    });
}

}  // namespace corvel::binding
