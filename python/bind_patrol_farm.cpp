// corvel.farm_patrol (also corvel.patrol.farm_patrol): the farm loop, with the script's own callables
// run through PyCallback (their SystemExit ends the call as ScriptExit) and the interpreter lock
// released for as long as the loop runs.
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"
#include "patrol/farm_patrol.h"

namespace py = pybind11;
namespace pt = corvel::patrol;

namespace corvel::binding {

namespace {

// A script check: the truth of what the callable returns, taken in Python (any object may answer).
pt::ScriptCheck farm_script_check(const py::object& fn, const char* what) {
    if (fn.is_none()) return {};
    if (!PyCallable_Check(fn.ptr())) throw py::type_error(std::string(what) + " must be callable or None");
    PyCallback cb{py::cpp_function([fn]() { return static_cast<bool>(py::bool_(fn())); })};
    return [cb] { return cb.call<bool>(); };
}

pt::ScriptStep farm_script_step(const py::object& fn, const char* what) {
    if (fn.is_none()) return {};
    if (!PyCallable_Check(fn.ptr())) throw py::type_error(std::string(what) + " must be callable or None");
    PyCallback cb{fn};
    return [cb] { cb(); };
}

TilePos farm_tile(const py::handle& v) {
    py::sequence s = py::reinterpret_borrow<py::sequence>(v);
    return TilePos{s[0].cast<int>(), s[1].cast<int>()};
}

// None, a text ("auto", "elite", or any other), a tile (x, y), or anything else; camp mode refuses
// the unknown ones at its first entry attempt.
pt::CampArg farm_camp(const py::object& v) {
    if (v.is_none()) return std::monostate{};
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    if (py::isinstance<py::sequence>(v) && py::len(v) >= 2) return farm_tile(v);
    return pt::OtherCamp{py::repr(v).cast<std::string>()};
}

// Minutes keep the kind the script gave, so the stop texts print 20 as "20" and 1.5 as "1.5".
std::optional<pt::Minutes> farm_minutes(const py::object& v) {
    if (v.is_none()) return std::nullopt;
    if (py::isinstance<py::int_>(v)) return pt::Minutes{static_cast<double>(v.cast<long long>()), true};
    return pt::Minutes{v.cast<double>(), false};
}

std::optional<TileRect> farm_bounds(const py::object& v) {
    if (v.is_none()) return std::nullopt;
    py::sequence s = v.cast<py::sequence>();
    if (py::len(s) != 4) throw py::value_error("bounds must be (x0, x1, y0, y1)");
    return TileRect{s[0].cast<int>(), s[1].cast<int>(), s[2].cast<int>(), s[3].cast<int>()};
}

// Pinned points are truncated as int() does, so (10.6, 20.2) is the tile (10, 20).
std::optional<std::vector<TilePos>> farm_points(const py::object& v) {
    if (v.is_none()) return std::nullopt;
    std::vector<TilePos> out;
    for (auto p : v) {
        py::sequence s = py::reinterpret_borrow<py::sequence>(p);
        out.push_back(TilePos{py::int_(s[0]).cast<int>(), py::int_(s[1]).cast<int>()});
    }
    return out;
}

}  // namespace

void bind_patrol_farm(py::module_& pkg) {
    py::module_ m = pkg.attr("patrol");
    m.def(
        "farm_patrol",
        [](const std::string& region, const py::object& on_off_map, const py::object& on_restock,
           const py::object& camp, const py::object& watchdog_min, const std::optional<long long>& sweep_step,
           const std::optional<long long>& edge_inset, double leg_timeout, const py::object& bounds,
           const py::object& stop_when, const py::object& patrol_points) {
            pt::FarmPatrolArgs a;
            a.region = region;
            a.on_off_map = farm_script_check(on_off_map, "on_off_map");
            a.on_restock = farm_script_step(on_restock, "on_restock");
            a.camp = farm_camp(camp);
            a.watchdog_min = farm_minutes(watchdog_min);
            a.sweep_step = sweep_step;
            a.edge_inset = edge_inset;
            a.leg_timeout = leg_timeout;
            a.bounds = farm_bounds(bounds);
            a.stop_when = farm_script_check(stop_when, "stop_when");
            a.patrol_points = farm_points(patrol_points);
            std::string result;
            {
                corvel::binding::ScopedRelease nogil;
                result = pt::farm_patrol(std::move(a));
            }
            return result;
        },
        py::arg("region"), py::arg("on_off_map") = py::none(), py::arg("on_restock") = py::none(),
        py::arg("camp") = py::none(), py::arg("watchdog_min") = py::none(), py::arg("sweep_step") = py::none(),
        py::arg("edge_inset") = py::none(), py::arg("leg_timeout") = 120, py::arg("bounds") = py::none(),
        py::arg("stop_when") = py::none(), py::arg("patrol_points") = py::none(),
        "Farm one map until the run ends; returns 'stop_when' when the script's stop condition fires.");
    pkg.attr("farm_patrol") = m.attr("farm_patrol");
}

}  // namespace corvel::binding
