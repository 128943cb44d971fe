// corvel.travel: the portal graph, the current map id, routes and reachability, and travel_to. The
// package exports travel_to, can_walk_to, current_map_id and reachable_from under these names.
//
// Gates cross as dicts {"to", "x1", "y1", "x2", "y2"}; a route is a list of (from map id, gate). A map
// given as an int is an id; anything else is text for navigation's map lookup.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "travel/travel.h"

namespace py = pybind11;
namespace tv = corvel::travel;

namespace corvel::binding {

namespace {

tv::MapRef travel_map_ref(const py::handle& v) {
    if (py::isinstance<py::int_>(v) && !py::isinstance<py::bool_>(v)) return tv::MapRef{v.cast<long long>()};
    if (py::isinstance<py::str>(v)) return tv::MapRef{v.cast<std::string>()};
    return tv::MapRef{py::str(v).cast<std::string>()};
}

py::dict travel_gate_to_py(const tv::PortalRecord& p) {
    py::dict d;
    if (p.to) d["to"] = *p.to;
    if (p.dest) d["dest"] = *p.dest;
    d["x1"] = p.x1;
    d["y1"] = p.y1;
    d["x2"] = p.x2;
    d["y2"] = p.y2;
    return d;
}

// A gate a script hands in: a mapping with "to" and the four bounds (a missing bound is a KeyError).
tv::PortalRecord travel_gate_of(const py::handle& p) {
    tv::PortalRecord r;
    auto get = [&](const char* key) -> py::object { return p[py::str(key)]; };
    py::object to = p.attr("get")("to");
    if (!to.is_none()) r.to = to.cast<long long>();
    r.x1 = get("x1").cast<int>();
    r.y1 = get("y1").cast<int>();
    r.x2 = get("x2").cast<int>();
    r.y2 = get("y2").cast<int>();
    return r;
}

}  // namespace

void bind_travel(py::module_& pkg) {
    auto m = submodule(pkg, "travel", "Map-to-map travel on foot over the portal graph.");
    m.attr("_EDGE_LOW") = tv::EDGE_LOW;
    m.attr("_EDGE_HIGH") = tv::EDGE_HIGH;

    m.def("_load_graph", [] {
        std::shared_ptr<const tv::PortalGraph> graph;
        {
            ScopedRelease nogil;
            graph = tv::load_graph();
        }
        py::dict out;
        for (const auto& [id, gates] : *graph) {
            py::list list;
            for (const auto& g : gates) list.append(travel_gate_to_py(g));
            out[py::int_(id)] = list;
        }
        return out;
    });
    m.def("current_map_id", &tv::current_map_id, release_gil(),
          "The id of the map the character stands on, or None.");
    m.def(
        "route",
        [](long long src, long long dst) -> py::object {
            std::optional<std::vector<tv::TravelHop>> hops;
            {
                ScopedRelease nogil;
                hops = tv::route(src, dst);
            }
            if (!hops) return py::none();
            py::list out;
            for (const auto& h : *hops) out.append(py::make_tuple(h.from, travel_gate_to_py(h.portal)));
            return out;
        },
        py::arg("src"), py::arg("dst"));
    m.def("reachable_from", &tv::reachable_from, py::arg("src"), release_gil(),
          "Every map id reachable on foot from src, src included.");
    m.def(
        "can_walk_to",
        [](py::object dest, py::object src) {
            const tv::MapRef d = travel_map_ref(dest);
            std::optional<tv::MapRef> s;
            if (!src.is_none()) s = travel_map_ref(src);
            ScopedRelease nogil;
            return tv::can_walk_to(d, s);
        },
        py::arg("dest"), py::arg("src") = py::none(), "Whether dest can be reached on foot from src (the current map).");
    m.def(
        "_portal_tile",
        [](py::object p) {
            const TilePos t = tv::portal_tile(travel_gate_of(p));
            return py::make_tuple(t.x, t.y);
        },
        py::arg("p"));
    m.def(
        "_edge_direction",
        [](py::object p, long long map_id) {
            const tv::PortalRecord r = travel_gate_of(p);
            ScopedRelease nogil;
            return tv::edge_direction(r, map_id);
        },
        py::arg("p"), py::arg("map_id"));
    m.def(
        "travel_to",
        [](py::object dest, double timeout_per_hop, int retries) {
            const tv::MapRef d = travel_map_ref(dest);
            ScopedRelease nogil;
            return tv::travel_to(d, timeout_per_hop, retries);
        },
        py::arg("dest"), py::arg("timeout_per_hop") = tv::DEFAULT_HOP_TIMEOUT, py::arg("retries") = tv::DEFAULT_RETRIES,
        "Walk to another map over the portal graph, every crossing confirmed by the map id.");

    for (const char* name : {"travel_to", "can_walk_to", "current_map_id", "reachable_from"})
        pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
