// corvel.gamepos: the tile position read through the agent, once the spoken position confirmed it.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "gamepos/gamepos.h"

namespace py = pybind11;
namespace gp = corvel::gamepos;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

}  // namespace

void bind_gamepos(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "gamepos", "The character's tile through the agent (memory position).");
    m.def("_is_safe_context", &gp::is_safe_context, release_gil());
    m.def("available", &gp::available, release_gil());
    m.def("reset", &gp::reset);
    m.def(
        "_world",
        [] {
            std::optional<gp::WorldPos> w;
            {
                corvel::binding::ScopedRelease nogil;
                w = gp::world();
            }
            return w ? py::object(py::make_tuple(w->wx, w->wy)) : py::object(py::none());
        });
    m.def("calibrate", &gp::calibrate, py::arg("nvda_x"), py::arg("nvda_y"), py::arg("map_name"), release_gil());
    m.def(
        "read",
        [](std::optional<std::string> map_name) {
            std::optional<gp::TilePos> t;
            {
                corvel::binding::ScopedRelease nogil;
                t = gp::read(map_name);
            }
            return t ? py::object(py::make_tuple(t->x, t->y)) : py::object(py::none());
        },
        py::arg("map_name") = py::none());

    m.attr("_DEFAULT_SCALE") = gp::DEFAULT_SCALE;
    m.attr("_MAX_DIVERGE") = gp::MAX_DIVERGE;
    m.attr("_DIVERGE_GRACE") = gp::DIVERGE_GRACE;
    m.attr("_READ_TTL") = gp::READ_TTL;

    add_live(m, {
        {"ENABLED", &gp::enabled},
        {"_map", [] { return gp::detail::snapshot().map; }},
        {"_valid", [] { return gp::detail::snapshot().valid; }},
        {"_diverged_since", [] { return script_time(gp::detail::snapshot().diverged_since); }},
        {"_scale", [] { return gp::detail::snapshot().scale; }},
    });
}

}  // namespace corvel::binding
