// corvel.patrol (relocation): `_relocate_route`, the waypoints the farm patrol walks when nothing is in
// sight. Registered after the vision half of the module, into the same submodule.
//
// `wr` is the map-exit recorder (corvel.wall_recorder) or any object with exits_for(region); it is
// asked once, with the interpreter lock, before the route is built without it. Its ordinary error
// reaches the route as a failing exit source (which then plans without the exit rule).
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "tile_convert.h"
#include "patrol/relocate_route.h"

namespace py = pybind11;
namespace pt = corvel::patrol;

namespace corvel::binding {

namespace {

pt::ExitsSource relocate_exits_of(const py::object& wr, const std::string& region) {
    if (wr.is_none()) return {};
    std::vector<TilePos> tiles;
    std::string failure;
    try {
        py::object got = wr.attr("exits_for")(region);
        if (py::bool_(got)) tiles = to_tiles(got);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;  // SystemExit and KeyboardInterrupt are no exit tiles
        failure = py::str(e.type().attr("__name__")).cast<std::string>() + ": " + py::str(e.value()).cast<std::string>();
    }
    return [tiles = std::move(tiles), failure = std::move(failure)](const std::string&) {
        if (!failure.empty()) throw corvel::RuntimeError(failure);
        return tiles;
    };
}

}  // namespace

void bind_patrol_relocate(py::module_& pkg) {
    auto m = submodule(pkg, "patrol");
    m.def(
        "_relocate_route",
        [](const std::string& region, const py::handle& cur, const py::handle& x0, const py::handle& x1,
           const py::handle& y0, const py::handle& y1, const py::handle& step, const py::object& wr,
           const py::object& pinned) {
            const TilePos here = to_tile(cur);
            const int bx0 = to_coord(x0), bx1 = to_coord(x1), by0 = to_coord(y0), by1 = to_coord(y1);
            const int sweep = to_coord(step);
            std::optional<std::vector<TilePos>> pins;
            if (!pinned.is_none()) pins = to_tiles(pinned);
            const pt::ExitsSource exits = relocate_exits_of(wr, region);
            std::vector<TilePos> route;
            {
                corvel::binding::ScopedRelease nogil;
                route = pt::relocate_route(region, here, bx0, bx1, by0, by1, sweep, exits, pins);
            }
            py::list out;
            for (const TilePos& t : route) out.append(from_tile(t));
            return out;
        },
        py::arg("region"), py::arg("cur"), py::arg("x0"), py::arg("x1"), py::arg("y0"), py::arg("y1"), py::arg("step"),
        py::arg("wr") = py::none(), py::arg("pinned") = py::none());
}

}  // namespace corvel::binding
