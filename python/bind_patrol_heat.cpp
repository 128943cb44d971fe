// corvel.patrol (the kill heat map and the elite lead): kills counted per bucket of each map, the
// flush and its exit routine, the elite pay test and lead points. Registered after the mob-vision
// half of the module, into the same submodule.
//
// `note_kill` takes tiles as Python's int() does (a float is cut toward zero, text holding an
// integer reads); a tile with no integer value still closes the hunt approach, then raises.
#include <pybind11/stl.h>

#include <limits>
#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "patrol/elite_lead.h"
#include "patrol/heat_map.h"
#include "patrol/state.h"

namespace py = pybind11;
namespace pt = corvel::patrol;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

// A tile coordinate as int() gives it (TypeError, ValueError as int() raises them).
int heat_tile(py::handle v) {
    const py::int_ i(py::reinterpret_borrow<py::object>(v));
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    if (overflow || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw Error("OverflowError", "tile " + std::string(py::str(i.ptr())) + " is out of range");
    return static_cast<int>(n);
}

py::dict heat_map_dict(const pt::HotspotMap& m) {
    py::dict out;
    for (const auto& [b, n] : m) out[py::make_tuple(b.bx, b.by)] = n;
    return out;
}

py::object heat_path_object(const std::filesystem::path& p) {
    return py::module_::import("pathlib").attr("Path")(p.string());
}

}  // namespace

void bind_patrol_heat(py::module_& pkg) {
    py::module_ m = pkg.attr("patrol");

    m.attr("_HOT_BUCKET") = pt::HOT_BUCKET;
    m.attr("_HOT_MIN_KILLS") = pt::HOT_MIN_KILLS;

    m.def(
        "note_kill",
        [](py::object x, py::object y, const std::optional<std::string>& region) {
            int tx = 0, ty = 0;
            try {
                tx = heat_tile(x);
                ty = heat_tile(y);
            } catch (...) {
                pt::note_kill(0, 0, "");  // a kill without a tile still ends the open approach
                throw;
            }
            corvel::binding::ScopedRelease nogil;
            pt::note_kill(tx, ty, region.value_or(""));
        },
        py::arg("x"), py::arg("y"), py::arg("region"));
    m.def(
        "hotspots_for",
        [](const std::optional<std::string>& region) {
            pt::HotspotMap got;
            {
                corvel::binding::ScopedRelease nogil;
                got = pt::hotspots_for(region.value_or(""));
            }
            return heat_map_dict(got);
        },
        py::arg("region"));
    m.def("hot_flush", &pt::hot_flush, release_gil());
    m.def("elite_ground_earns_it", &pt::elite_ground_earns_it, py::arg("region"), py::arg("min_expected") = 8.0,
          py::arg("min_kills") = 40, release_gil());
    m.def(
        "_elite_lead_points",
        [](const std::string& region) {
            py::list out;
            for (const TilePos& p : pt::elite_lead_points(region)) out.append(py::make_tuple(p.x, p.y));
            return out;
        },
        py::arg("region"));
    m.def(
        "_hot_canon",
        [](const std::optional<std::string>& region) -> std::optional<std::string> {
            if (!region) return std::nullopt;
            return pt::hot_canon(*region);
        },
        py::arg("region"));
    m.def(
        "_hot_path",
        [](const std::string& key) -> py::object {
            const auto p = pt::hot_path(key);
            return p ? heat_path_object(*p) : py::none();
        },
        py::arg("region"));

    add_live(m, {
        {"_HOT_DIR", [] { return heat_path_object(pt::hot_dir()); }},
        {"_hot_store",
         [] {
             py::dict out;
             for (const auto& [key, map] : pt::detail::hot_store_copy()) out[py::str(key)] = heat_map_dict(map);
             return out;
         }},
        {"_hot_dirty", [] { return pt::detail::hot_dirty_keys(); }},
        {"_elite_tally",
         [] {
             py::dict out;
             for (const auto& [key, t] : pt::elite_tallies()) out[py::str(key)] = py::make_tuple(t[0], t[1]);
             return out;
         }},
    });

    // The exit routine: every changed heat map, including one whose write failed a moment ago.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        corvel::binding::ScopedRelease nogil;
        pt::hot_flush_at_exit();
    }));
}

}  // namespace corvel::binding
