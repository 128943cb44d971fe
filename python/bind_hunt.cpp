// The hunt switch (package names enable_mob_hunt, disable_mob_hunt) and, in corvel.patrol, the hunt
// picker, its walk-abort hook and the chests, for scripts and tests that drive a pass themselves.
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "live.h"
#include "patrol/chests.h"
#include "patrol/picker.h"
#include "patrol/spin_hook.h"
#include "patrol/vision_monsters.h"

namespace py = pybind11;
namespace pt = corvel::patrol;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

std::optional<TileRect> hunt_bounds_arg(const py::object& b) {
    if (b.is_none()) return std::nullopt;
    auto v = b.cast<std::vector<int>>();
    if (v.size() != 4) throw py::value_error("bounds are (x0, x1, y0, y1)");
    return TileRect{v[0], v[1], v[2], v[3]};
}

py::object hunt_tile_obj(const std::optional<TilePos>& t) {
    return t ? py::object(py::make_tuple(t->x, t->y)) : py::object(py::none());
}

py::object hunt_pick_obj(const std::optional<pt::HuntPick>& p) {
    if (!p) return py::none();
    py::dict d;
    d["id"] = p->id;
    d["name"] = p->name;
    d["tile"] = py::make_tuple(p->tile.x, p->tile.y);
    d["d"] = p->d;
    return d;
}

std::optional<pt::HuntPick> hunt_pick_arg(const py::object& o) {
    if (o.is_none()) return std::nullopt;
    auto d = o.cast<py::dict>();
    pt::HuntPick p;
    p.id = py::str(d["id"]).cast<std::string>();
    p.name = d.contains("name") ? py::str(d["name"]).cast<std::string>() : "?";
    auto t = d["tile"].cast<std::vector<int>>();
    if (t.size() != 2) throw py::value_error("a tile is (x, y)");
    p.tile = TilePos{t[0], t[1]};
    p.d = d.contains("d") ? d["d"].cast<double>() : 0.0;
    return p;
}

}  // namespace

void bind_hunt(py::module_& pkg) {
    pkg.def("enable_mob_hunt", &pt::enable_mob_hunt, py::arg("region") = py::none(), py::arg("ignore_names") = py::none(),
            release_gil(), "Turn mob hunting on for the region; False when mob vision could not come up.");
    pkg.def("disable_mob_hunt", &pt::disable_mob_hunt, release_gil(), "Turn mob hunting off.");

    py::module_ m = pkg.attr("patrol");
    m.def("_spin_reset", &pt::spin_reset, release_gil());
    m.def("_hunt_enabled", &pt::hunt_enabled);
    m.def("_hunt_region", [] { return pt::hunt_state().region; });
    m.def("_hunt_ignore", [] { return pt::hunt_state().ignore; });
    m.def(
        "_hunt_nearest_tile",
        [](const std::string& region, const py::object& bounds) {
            const auto b = hunt_bounds_arg(bounds);
            std::optional<TilePos> t;
            {
                corvel::binding::ScopedRelease nogil;
                t = pt::hunt_nearest_tile(region, b);
            }
            return hunt_tile_obj(t);
        },
        py::arg("region"), py::arg("bounds") = py::none());
    m.def("_hunt_last_id", &pt::hunt_last_id);
    m.def("_hunt_last_pick", [] { return hunt_pick_obj(pt::hunt_last_pick()); });
    m.def("_last_chest_tile", [] { return hunt_tile_obj(pt::last_chest_tile()); });
    m.def("_last_chest_id", &pt::last_chest_id);
    m.def("_go_open_chest", &pt::go_open_chest, py::arg("region"), release_gil());
    m.def(
        "_spin_arm",
        [](const std::string& mode, const py::object& target, const py::object& bounds, std::optional<std::string> region) {
            auto t = hunt_pick_arg(target);
            auto b = hunt_bounds_arg(bounds);
            corvel::binding::ScopedRelease nogil;
            pt::spin_arm(mode, t, b, region);
        },
        py::arg("mode"), py::arg("target") = py::none(), py::arg("bounds") = py::none(), py::arg("region") = py::none());
    m.def("_spin_disarm", &pt::spin_disarm, release_gil());
    m.def("_spin_reason", &pt::spin_reason);
    m.def("_spin_check", &pt::spin_check, release_gil());
    m.def("_chest_fail_count", &pt::chest_fail_count);
    m.def("_chest_ban_expiry", [](long long id) { return script_time(pt::chest_ban_expiry(id)); });
}

}  // namespace corvel::binding
