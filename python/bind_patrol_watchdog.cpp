// corvel.patrol._WatchdogLadder: the patrol watchdog's ladder without its thread, so a test can
// climb it against the practice world (farm_patrol starts the real thread).
#include <pybind11/stl.h>

#include <string>
#include <utility>

#include "binding.h"
#include "live.h"
#include "patrol/watchdog_ladder.h"

namespace py = pybind11;
namespace pt = corvel::patrol;

namespace corvel::binding {

void bind_patrol_watchdog(py::module_& pkg) {
    py::module_ m = pkg.attr("patrol");
    py::class_<pt::WatchdogLadder>(m, "_WatchdogLadder")
        .def(py::init<double, std::string, long long>(), py::arg("watchdog_min"), py::arg("minutes_text"),
             py::arg("move_min"))
        .def("cycle", &pt::WatchdogLadder::cycle, release_gil())
        .def(
            "step",
            [](pt::WatchdogLadder& l, double kill_time, std::pair<int, int> pos) {
                return l.step(internal_time(kill_time), TilePos{pos.first, pos.second});
            },
            py::arg("kill_time"), py::arg("pos"), release_gil())
        .def("_backdate", &pt::WatchdogLadder::backdate, py::arg("seconds"))
        .def_property_readonly("warned", &pt::WatchdogLadder::warned)
        .def_property_readonly("kill_anchor", [](const pt::WatchdogLadder& l) { return script_time(l.kill_anchor()); })
        .def_property_readonly("anchor", [](const pt::WatchdogLadder& l) {
            return std::pair<int, int>(l.anchor().x, l.anchor().y);
        })
        .def_property_readonly("stamp", [](const pt::WatchdogLadder& l) { return script_time(l.stamp()); });
}

}  // namespace corvel::binding
