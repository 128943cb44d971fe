// corvel.npc_atlas: the remembered tiles of service NPCs (the per-map store and the lookup) and the
// state of the sighting observer that mob vision's fills feed. None of its names is a package name.
//
// _load gives a copy of the map's document (the store keeps the original); _last_observe is the
// script-clock stamp of the last sweep, writable so a test can open the next sweep's window.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "npc_atlas/npc_atlas.h"

namespace py = pybind11;
namespace na = corvel::npc_atlas;

namespace corvel::binding {

namespace {

std::string npc_text_of(const py::handle& h) {
    if (h.is_none()) return "";
    if (py::isinstance<py::str>(h)) return h.cast<std::string>();
    return py::str(h).cast<std::string>();
}

}  // namespace

void bind_npc_atlas(py::module_& pkg) {
    auto m = submodule(pkg, "npc_atlas", "The remembered tiles of service NPCs.");
    m.attr("_OBSERVE_GAP") = na::OBSERVE_GAP;
    m.attr("_DEFAULT_KEYWORDS") = std::string(na::DEFAULT_KEYWORDS);

    m.def("_wall_dir", [] { return na::wall_dir().string(); });
    m.def("_canon", [](py::object name) { return na::canon(npc_text_of(name)); }, py::arg("map_name"));
    m.def("_path_for", [](py::object name) { return na::path_for(npc_text_of(name)).string(); }, py::arg("map_name"));
    m.def(
        "expected_tile",
        [](py::object map_name, py::object name) {
            const std::string map = npc_text_of(map_name), npc = npc_text_of(name);
            ScopedRelease nogil;
            return na::expected_tile(map, npc);
        },
        py::arg("map_name"), py::arg("name"));
    m.def(
        "_load",
        [](py::object map_name) {
            std::string text;
            {
                const std::string map = npc_text_of(map_name);
                ScopedRelease nogil;
                text = na::detail::document_text(map);
            }
            return py::module_::import("json").attr("loads")(text);
        },
        py::arg("map_name"));
    m.def(
        "_flush",
        [](py::object map_name) {
            const std::string map = npc_text_of(map_name);
            ScopedRelease nogil;
            na::detail::flush(map);
        },
        py::arg("map_name"));
    m.def("_keywords_pattern", [] { return na::keywords().pattern(); });
    add_live(m, {
        {"_last_observe", [] { return script_time(na::detail::last_observe()); },
         [](py::handle v) { na::detail::set_last_observe(internal_time(v.cast<double>())); }},
    });
}

}  // namespace corvel::binding
