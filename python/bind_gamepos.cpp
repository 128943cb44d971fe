// corvel.gamepos: the tile position read through the agent, once the spoken position confirmed it.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "gamepos/gamepos.h"

namespace py = pybind11;
namespace gp = corvel::gamepos;
using corvel::binding::release_gil;

namespace {

void bind(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "gamepos", "The character's tile through the agent (memory position).");
    m.def("_is_safe_context", &gp::is_safe_context, release_gil());
    m.def("available", &gp::available, release_gil());
    m.def("reset", &gp::reset);
    m.def(
        "_world",
        [] {
            std::optional<gp::WorldPos> w;
            {
                py::gil_scoped_release nogil;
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
                py::gil_scoped_release nogil;
                t = gp::read(map_name);
            }
            return t ? py::object(py::make_tuple(t->x, t->y)) : py::object(py::none());
        },
        py::arg("map_name") = py::none());

    m.attr("_DEFAULT_SCALE") = gp::DEFAULT_SCALE;
    m.attr("_MAX_DIVERGE") = gp::MAX_DIVERGE;
    m.attr("_DIVERGE_GRACE") = gp::DIVERGE_GRACE;
    m.attr("_READ_TTL") = gp::READ_TTL;

    m.def("__getattr__", [](const std::string& name) -> py::object {
        if (name == "ENABLED") return py::bool_(gp::enabled());
        const gp::detail::Snapshot s = gp::detail::snapshot();
        if (name == "_map") return s.map ? py::object(py::str(*s.map)) : py::object(py::none());
        if (name == "_valid") return py::bool_(s.valid);
        if (name == "_diverged_since")
            return s.diverged_since ? py::object(py::float_(*s.diverged_since)) : py::object(py::none());
        if (name == "_scale") return py::float_(s.scale);
        throw py::attribute_error("module 'corvel.gamepos' has no attribute '" + name + "'");
    });
}

}  // namespace

CORVEL_BINDING(64, gamepos, bind);
