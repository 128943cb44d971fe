// corvel.navigation (map data): the wall list and its index, wall files and loading, wall queries and
// remembered obstacles, the walking-distance flood, the client collision map, the map index files, map
// identity and the gates of a map. `load_mapwall` and `declare_wall_alias` are also package names.
//
// Rectangles cross as tuples (x1, x2, y1, y2), tiles as (x, y), gates as dicts. Calls that can wait for
// the game (a map number, a collision dump) or read files run without the interpreter lock.
#include <pybind11/stl.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "live.h"
#include "tile_convert.h"
#include "navigation/collmap.h"
#include "navigation/flood.h"
#include "navigation/gates.h"
#include "navigation/map_index.h"
#include "navigation/position.h"
#include "navigation/wall_files.h"
#include "navigation/wall_list.h"
#include "navigation/wall_queries.h"

namespace py = pybind11;
namespace nav = corvel::navigation;
using corvel::binding::release_gil;
using corvel::binding::from_tile;
using corvel::binding::to_coord;
using corvel::binding::to_tile;
using corvel::binding::to_tiles;

namespace corvel::binding {

namespace {

nav::WallRect to_rect(const py::handle& h) {
    auto seq = py::reinterpret_borrow<py::sequence>(h);
    if (py::len(seq) != 4) throw py::type_error("a wall rectangle is (x1, x2, y1, y2)");
    return {to_coord(seq[0]), to_coord(seq[1]), to_coord(seq[2]), to_coord(seq[3])};
}

py::tuple from_rect(const nav::WallRect& r) { return py::make_tuple(r.x1, r.x2, r.y1, r.y2); }

py::list from_rects(const std::vector<nav::WallRect>& rects) {
    py::list out;
    for (const auto& r : rects) out.append(from_rect(r));
    return out;
}

py::object from_box(const std::optional<nav::WallBox>& b) {
    if (!b) return py::none();
    return py::make_tuple(b->x0, b->x1, b->y0, b->y1);
}

py::dict from_gate(const nav::PortalRecord& g) {
    py::dict d;
    if (g.to) d["to"] = *g.to;
    if (g.dest) d["dest"] = *g.dest;
    d["x1"] = g.x1;
    d["y1"] = g.y1;
    d["x2"] = g.x2;
    d["y2"] = g.y2;
    return d;
}

py::object from_gate(const std::optional<nav::PortalRecord>& g) { return g ? py::object(from_gate(*g)) : py::none(); }

nav::PortalRecord to_gate(const py::handle& h) {
    nav::PortalRecord g;
    g.x1 = to_coord(h["x1"]);
    g.y1 = to_coord(h["y1"]);
    g.x2 = to_coord(h["x2"]);
    g.y2 = to_coord(h["y2"]);
    return g;
}

// Python's text form of a map argument.
std::string text_of(const py::handle& h) { return py::str(h).cast<std::string>(); }

// A region argument: text, or none for "". Anything else names no map.
std::optional<std::string> region_of(const py::handle& h) {
    if (h.is_none()) return std::string();
    if (py::isinstance<py::str>(h)) return h.cast<std::string>();
    return std::nullopt;
}

bool is_int(const py::handle& h) { return PyLong_Check(h.ptr()); }

py::dict from_distances(const std::shared_ptr<const nav::DistanceMap>& d) {
    py::dict out;
    for (const auto& [t, steps] : *d) out[from_tile(t)] = steps;
    return out;
}

// The cached flood is one object for every caller in C++; keep the Python dict made from it, so a cache
// hit hands Python the same dict too.
struct FloodDict {
    std::shared_ptr<const nav::DistanceMap> map;
    py::object dict;
};
FloodDict& flood_dict() {
    static FloodDict& f = *new FloodDict();  // never destroyed: it holds a Python object
    return f;
}

py::object json_loads(const std::string& text) { return py::module_::import("json").attr("loads")(text); }

struct PyWallList {};

}  // namespace

void bind_navigation(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "navigation", "Map data: walls, map index files and gates.");

    // ---- Wall list and index
    m.attr("_WALL_BUCKET_SHIFT") = nav::WALL_BUCKET_SHIFT;
    py::class_<PyWallList>(m, "_WallList")
        .def("__len__", [](const PyWallList&) { return nav::walls().size(); })
        .def("__bool__", [](const PyWallList&) { return !nav::walls().empty(); })
        .def("__iter__", [](const PyWallList&) { return py::iter(from_rects(nav::walls().items())); })
        .def("__getitem__", [](const PyWallList&, const py::object& i) { return from_rects(nav::walls().items())[i]; })
        .def("__contains__",
             [](const PyWallList&, const py::object& r) {
                 try {
                     return nav::walls().contains(to_rect(r));
                 } catch (const py::error_already_set&) {
                     return false;
                 } catch (const py::cast_error&) {
                     return false;
                 }
             })
        .def("__repr__", [](const PyWallList&) { return py::repr(from_rects(nav::walls().items())); })
        .def("append", [](PyWallList&, const py::object& r) { nav::walls().append(to_rect(r)); }, py::arg("item"))
        .def("remove", [](PyWallList&, const py::object& r) { nav::walls().remove(to_rect(r)); }, py::arg("item"))
        .def("clear", [](PyWallList&) { nav::walls().clear(); })
        .def(
            "extend",
            [](PyWallList&, const py::object& items) {
                std::vector<nav::WallRect> rects;
                for (auto r : py::iter(items)) rects.push_back(to_rect(r));
                nav::walls().extend(rects);
            },
            py::arg("items"));
    m.attr("_walls") = py::cast(PyWallList{});
    m.def("_invalidate_wall_index", &nav::invalidate_wall_index);
    m.def("_build_wall_index", [] {
        py::dict out;
        for (const auto& [key, rects] : nav::build_wall_index()->index().buckets())
            out[py::make_tuple(key.first, key.second)] = from_rects(rects);
        return out;
    });
    m.def("wall_bbox", [] { return from_box(nav::wall_bbox()); });
    m.def("declare_wall_alias", &nav::declare_wall_alias, py::arg("map_name"), py::arg("file_name"));

    // ---- Wall queries and remembered obstacles
    m.attr("_RECENT_OBSTACLE_TTL") = nav::RECENT_OBSTACLE_TTL;
    m.attr("_SEAM_SPAN") = nav::SEAM_SPAN;
    m.attr("_SEAM_MIN") = nav::SEAM_MIN;
    m.def("is_wall", [](const py::object& x, const py::object& y) { return nav::is_wall(to_coord(x), to_coord(y)); },
          py::arg("x"), py::arg("y"));
    m.def(
        "note_proven_walkable",
        [](const py::object& x, const py::object& y) { nav::note_proven_walkable(to_coord(x), to_coord(y)); },
        py::arg("x"), py::arg("y"));
    m.def("forget_proven_walkable", &nav::forget_proven_walkable);
    m.def("_note_recent_blocked", [](const py::object& tiles) { nav::note_recent_blocked(to_tiles(tiles)); },
          py::arg("tiles"));
    m.def(
        "_recent_blocked", [](const py::object& x, const py::object& y) { return nav::recent_blocked(to_coord(x), to_coord(y)); },
        py::arg("x"), py::arg("y"));
    m.def(
        "_forget_recent_obstacles_near",
        [](const py::object& cx, const py::object& cy, const py::object& radius) {
            return nav::forget_recent_obstacles_near(to_coord(cx), to_coord(cy), to_coord(radius));
        },
        py::arg("cx"), py::arg("cy"), py::arg("radius") = 14);
    m.def("_c_seam", &nav::c_seam);
    m.def(
        "_infer_blocked_seam",
        [](const py::object& tiles, double exp) { nav::infer_blocked_seam(to_tiles(tiles), internal_time(exp)); },
        py::arg("tiles"),
        py::arg("exp"));

    // ---- Flood
    m.def(
        "walk_cost_map",
        [](double ox, double oy, double radius, double ttl) {
            std::shared_ptr<const nav::DistanceMap> d;
            {
                corvel::binding::ScopedRelease nogil;
                d = nav::walk_cost_map(ox, oy, radius, ttl);
            }
            FloodDict& f = flood_dict();
            if (f.map != d) {
                f.dict = from_distances(d);
                f.map = d;
            }
            return f.dict;
        },
        py::arg("ox"), py::arg("oy"), py::arg("radius") = 80, py::arg("ttl") = 1.0);
    m.def("walk_tiles_to", &nav::walk_tiles_to, py::arg("ox"), py::arg("oy"), py::arg("tx"), py::arg("ty"),
          py::arg("radius") = 80, py::arg("fallback") = py::none(), release_gil());

    // ---- Map index files and identity
    m.def("_load_map_index", [] {
        auto idx = nav::load_map_index();
        py::dict by_name, by_id, multi;
        for (const auto& [k, v] : idx->by_name) by_name[py::str(k)] = v;
        for (const auto& [k, v] : idx->by_id) by_id[py::str(k)] = v ? py::object(py::str(*v)) : py::none();
        for (const auto& [k, v] : idx->by_name_multi) multi[py::str(k)] = py::cast(v);
        py::dict out;
        out["by_name"] = by_name;
        out["by_id"] = by_id;
        out["_by_name_multi"] = multi;
        return out;
    });
    m.def(
        "map_id_for",
        [](const py::object& name) -> std::optional<long long> {
            std::string key = text_of(name);
            corvel::binding::ScopedRelease nogil;
            return nav::map_id_for(key);
        },
        py::arg("name"));
    m.def(
        "map_class",
        [](const py::object& ref) -> py::object {
            std::optional<nav::MapClassRecord> rec;
            if (is_int(ref)) {
                long long id = ref.cast<long long>();
                corvel::binding::ScopedRelease nogil;
                rec = nav::map_class(id);
            } else {
                std::string key = text_of(ref);
                corvel::binding::ScopedRelease nogil;
                rec = nav::map_class(key);
            }
            return rec ? json_loads(rec->json) : py::none();
        },
        py::arg("map_ref"));
    m.def(
        "map_size_for",
        [](const py::object& region) -> std::pair<long long, long long> {
            auto r = region_of(region);
            if (!r) return {0, 0};
            corvel::binding::ScopedRelease nogil;
            return nav::map_size_for(*r);
        },
        py::arg("region"));

    // ---- Gates
    m.def(
        "portals_for",
        [](const py::object& region) {
            py::list out;
            auto r = region_of(region);
            if (!r) return out;
            std::vector<nav::PortalRecord> gates;
            {
                corvel::binding::ScopedRelease nogil;
                gates = nav::portals_for(*r);
            }
            for (const auto& g : gates) out.append(from_gate(g));
            return out;
        },
        py::arg("region"));
    m.def(
        "portal_to",
        [](const py::object& region, const py::object& dest) -> py::object {
            auto r = region_of(region);
            if (!r) return py::none();
            std::optional<nav::PortalRecord> g;
            if (is_int(dest)) {
                long long id = dest.cast<long long>();
                corvel::binding::ScopedRelease nogil;
                g = nav::portal_to(*r, id);
            } else {
                std::string d = text_of(dest);
                corvel::binding::ScopedRelease nogil;
                g = nav::portal_to(*r, d);
            }
            return from_gate(g);
        },
        py::arg("region"), py::arg("dest"));
    m.def(
        "_gate_gap", [](const py::object& g, long long cx, long long cy) { return nav::gate_gap(to_gate(g), cx, cy); },
        py::arg("g"), py::arg("cx"), py::arg("cy"));
    m.def(
        "portal_toward",
        [](const py::object& region, const py::object& direction, const py::object& at) -> py::object {
            auto r = region_of(region);
            if (!r) return py::none();
            std::string dir = direction.is_none() ? std::string() : text_of(direction);
            std::optional<nav::TilePos> pos;
            if (!at.is_none()) {
                try {
                    pos = nav::TilePos{to_coord(at[py::int_(0)]), to_coord(at[py::int_(1)])};
                } catch (const py::error_already_set&) {
                    pos.reset();
                }
            }
            std::optional<nav::PortalRecord> g;
            {
                corvel::binding::ScopedRelease nogil;
                g = nav::portal_toward(*r, dir, pos);
            }
            return from_gate(g);
        },
        py::arg("region"), py::arg("direction"), py::arg("at") = py::none());
    m.def(
        "portal_aim",
        [](const py::object& region, const py::object& direction) -> py::object {
            auto r = region_of(region);
            if (!r) return py::none();
            std::string dir = direction.is_none() ? std::string() : text_of(direction);
            std::optional<nav::TilePos> t;
            {
                corvel::binding::ScopedRelease nogil;
                t = nav::portal_aim(*r, dir);
            }
            return t ? py::object(from_tile(*t)) : py::none();
        },
        py::arg("region"), py::arg("direction"));

    // ---- Wall files and loading
    m.def("load_mapwall", &nav::load_mapwall, py::arg("filename"), release_gil());
    m.def("ensure_mapwall", &nav::ensure_mapwall, py::arg("map_name"), release_gil());
    m.def(
        "_wall_file_for",
        [](const py::object& name) {
            std::string key = text_of(name);
            corvel::binding::ScopedRelease nogil;
            return nav::wall_file_for(key);
        },
        py::arg("name"));
    m.def("reset_state", &nav::reset_state, release_gil());

    // ---- Client collision map
    m.attr("_COLLMAP_RESTALL") = nav::COLLMAP_RESTALL;
    m.def(
        "request_collmap",
        [](const py::object& region) {
            if (region.is_none()) return;
            nav::request_collmap(text_of(region));
        },
        py::arg("region"));
    m.def(
        "_collmap_path",
        [](const std::string& region) -> py::object {
            std::optional<std::filesystem::path> p;
            {
                corvel::binding::ScopedRelease nogil;
                p = nav::collmap_path(region);
            }
            if (!p) return py::none();
            return py::module_::import("pathlib").attr("Path")(p->string());
        },
        py::arg("region"));
    m.def(
        "parse_collmap",
        [](const py::object& text) {
            if (text.is_none()) return py::make_tuple(py::none(), false);
            auto [rects, objects] = nav::parse_collmap(text.cast<std::string>());
            return py::make_tuple(rects ? py::object(from_rects(*rects)) : py::none(), objects);
        },
        py::arg("text"));
    m.def("service_collmap", &nav::service_collmap, release_gil());

    // Stand-in for the position handler's write of the current map name, until position tracking lands.
    m.def("_set_map_name", &corvel::shared_state::set_current_map, py::arg("name"));

    add_live(m, {
        {"_walls_map", &nav::walls_map},
        {"_map_name", [] { return nav::current_map(); }},
        {"_wall_aliases",
         [] {
             py::dict d;
             for (const auto& [k, v] : nav::wall_aliases()) d[py::str(k)] = v;
             return d;
         }},
        {"_proven_walkable",
         [] {
             py::set s;
             for (const auto& t : nav::proven_walkable()) s.add(from_tile(t));
             return s;
         }},
        {"_recent_obstacles",
         [] {
             py::dict d;
             for (const auto& [t, exp] : nav::recent_obstacles()) d[from_tile(t)] = script_time(exp);
             return d;
         }},
        {"_wall_index",
         []() -> py::object {
             auto set = nav::walls().snapshot();
             if (!set->index_built()) return py::none();
             py::dict out;
             for (const auto& [key, rects] : set->index().buckets())
                 out[py::make_tuple(key.first, key.second)] = from_rects(rects);
             return out;
         }},
        {"_wall_bbox",
         []() -> py::object {
             auto set = nav::walls().snapshot();
             if (!set->index_built()) return py::none();
             return from_box(set->bbox());
         }},
        {"_collmap_wanted", [] { return nav::collmap_state().wanted; }},
        {"_collmap_done", [] { return py::set(py::cast(nav::collmap_state().done)); }},
        {"_collmap_unsupported", [] { return nav::collmap_state().unsupported; }},
        {"_flood_cache",
         []() -> py::object {
             auto r = nav::flood_cache();
             if (!r) return py::none();
             return py::make_tuple(r->walls_map, r->ox, r->oy, r->radius, script_time(r->stamp),
                                   from_distances(r->distances));
         }},
    });

    // Script API names.
    pkg.attr("load_mapwall") = m.attr("load_mapwall");
    pkg.attr("declare_wall_alias") = m.attr("declare_wall_alias");
}

}  // namespace corvel::binding
