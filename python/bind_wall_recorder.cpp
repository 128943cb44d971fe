// corvel.wall_recorder: recorder state and walkable learning, learned map exits, the region store and
// learn files, exit strips, gate tiles and route-avoid tiles, the flush cadence and run reset, and the
// live walls. The five script-API names are also package names, and the exit routine (every dirty
// region written) is registered with Python's atexit at import.
//
// Tiles cross as (x, y) tuples, tile sets as sets (frozensets where the recorder hands out read-only
// sets), rectangles as (x0, x1, y0, y1). Everything that takes the recorder lock, reads or writes a file
// or may ask the game for a map number runs without the interpreter lock.
#include <pybind11/stl.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "live.h"
#include "tile_convert.h"
#include "navigation/live_walls.h"
#include "navigation/map_index.h"
#include "wall_recorder/wall_recorder.h"

namespace py = pybind11;
namespace wr = corvel::wall_recorder;
namespace nav = corvel::navigation;
using corvel::binding::from_tile;
using corvel::binding::to_coord;
using corvel::binding::to_tile;
using corvel::binding::to_tiles;

namespace corvel::binding {

namespace {

// A map name: None stays none, text is taken as it is, anything else by its str().
std::optional<std::string> to_name(const py::handle& h) {
    if (h.is_none()) return std::nullopt;
    if (py::isinstance<py::str>(h)) return h.cast<std::string>();
    return py::str(h).cast<std::string>();
}

std::string to_key(const py::handle& h) { return to_name(h).value_or(""); }

py::set from_tiles(const wr::TileSet& tiles) {
    py::set out;
    for (const auto& t : tiles) out.add(from_tile(t));
    return out;
}

py::frozenset from_frozen(const wr::FrozenTiles& tiles) {
    if (!tiles) return py::frozenset(py::set());
    return py::frozenset(from_tiles(*tiles));
}

py::object from_rect(const std::optional<wr::TileRect>& r) {
    if (!r) return py::none();
    return py::make_tuple(r->x0, r->x1, r->y0, r->y1);
}

py::dict from_record(const wr::RegionRecord& rec) {
    py::dict blocked;
    for (const auto& [t, count] : rec.blocked) blocked[from_tile(t)] = count;
    py::dict d;
    d["walkable"] = from_tiles(rec.walkable);
    d["blocked"] = blocked;
    d["exits"] = from_tiles(rec.exits);
    return d;
}

py::object from_opt_text(const std::optional<std::string>& s) { return s ? py::object(py::str(*s)) : py::none(); }

py::object path_of(const std::string& p) { return py::module_::import("pathlib").attr("Path")(p); }

}  // namespace

void bind_wall_recorder(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "wall_recorder",
                                        "The wall recorder: walkable tiles, map exits, learn files, avoid tiles.");

    // ---- Recording
    m.def(
        "enable_wall_recording",
        [](const py::object& region, bool live) {
            auto r = to_name(region);
            corvel::binding::ScopedRelease nogil;
            wr::enable_wall_recording(r, live);
        },
        py::arg("region") = py::none(), py::arg("live") = true);
    m.def("disable_wall_recording", &wr::disable_wall_recording, corvel::binding::release_gil());
    m.def(
        "record_walkable",
        [](const py::object& x, const py::object& y) {
            int cx = to_coord(x), cy = to_coord(y);
            corvel::binding::ScopedRelease nogil;
            wr::record_walkable(cx, cy);
        },
        py::arg("x"), py::arg("y"));
    m.def(
        "record_blocked", [](const py::object& x, const py::object& y) { wr::record_blocked(to_coord(x), to_coord(y)); },
        py::arg("x"), py::arg("y"));
    m.def(
        "note_map_change",
        [](const py::object& old_map, const py::object& new_map, const py::object& exit_tile) {
            auto o = to_name(old_map), n = to_name(new_map);
            std::optional<wr::TilePos> t;
            if (!exit_tile.is_none()) t = to_tile(exit_tile);
            corvel::binding::ScopedRelease nogil;
            wr::note_map_change(o, n, t);
        },
        py::arg("old"), py::arg("new"), py::arg("exit_tile") = py::none());

    // ---- Queries
    m.def(
        "proven_walkable_for",
        [](const py::object& region) {
            std::string key = to_key(region);
            wr::TileSet tiles;
            {
                corvel::binding::ScopedRelease nogil;
                tiles = wr::proven_walkable_for(key);
            }
            return from_tiles(tiles);
        },
        py::arg("region"));
    m.def(
        "walkable_bounds",
        [](const py::object& region) {
            std::string key = to_key(region);
            std::optional<wr::TileRect> r;
            {
                corvel::binding::ScopedRelease nogil;
                r = wr::walkable_bounds(key);
            }
            return from_rect(r);
        },
        py::arg("region"));
    m.def(
        "walkable_tiles",
        [](const py::object& region) {
            std::string key = to_key(region);
            wr::TileSet tiles;
            {
                corvel::binding::ScopedRelease nogil;
                tiles = wr::walkable_tiles(key);
            }
            return from_tiles(tiles);
        },
        py::arg("region"));
    m.def(
        "explored_tiles",
        [](const py::object& region) {
            std::string key = to_key(region);
            wr::TileSet tiles;
            {
                corvel::binding::ScopedRelease nogil;
                tiles = wr::explored_tiles(key);
            }
            return from_tiles(tiles);
        },
        py::arg("region"));
    m.def(
        "exits_for",
        [](const py::object& region, bool load) {
            std::string key = to_key(region);
            wr::FrozenTiles tiles;
            {
                corvel::binding::ScopedRelease nogil;
                tiles = wr::exits_for(key, load);
            }
            return from_frozen(tiles);
        },
        py::arg("region"), py::arg("load") = false);

    // ---- Avoid tiles
    m.def(
        "declare_exit_region",
        [](const py::object& region, const py::object& x0, const py::object& x1, const py::object& y0,
           const py::object& y1) {
            auto r = to_name(region);
            int a = to_coord(x0), b = to_coord(x1), c = to_coord(y0), d = to_coord(y1);
            corvel::binding::ScopedRelease nogil;
            wr::declare_exit_region(r, a, b, c, d);
        },
        py::arg("region"), py::arg("x0"), py::arg("x1"), py::arg("y0"), py::arg("y1"));
    m.def(
        "_declared_avoid_tiles",
        [](const py::object& region) {
            auto r = to_name(region);
            wr::FrozenTiles tiles;
            {
                corvel::binding::ScopedRelease nogil;
                tiles = wr::detail::declared_avoid_tiles(r);
            }
            return from_frozen(tiles);
        },
        py::arg("region"));
    m.def(
        "portal_tiles",
        [](const py::object& map_name_or_id) {
            wr::FrozenTiles tiles;
            if (PyLong_Check(map_name_or_id.ptr())) {
                long long id = map_name_or_id.cast<long long>();
                corvel::binding::ScopedRelease nogil;
                tiles = wr::portal_tiles(id);
            } else if (py::isinstance<py::str>(map_name_or_id)) {
                std::string name = map_name_or_id.cast<std::string>();
                corvel::binding::ScopedRelease nogil;
                tiles = wr::portal_tiles(std::string_view(name));
            }
            return from_frozen(tiles);
        },
        py::arg("map_name_or_id"));
    m.def("route_avoid_tiles", [] {
        wr::FrozenTiles tiles;
        {
            corvel::binding::ScopedRelease nogil;
            tiles = wr::route_avoid_tiles();
        }
        return from_frozen(tiles);
    });
    m.def(
        "_frontier_only",
        [](const py::object& learned) {
            auto in = to_tiles(learned);
            wr::FrozenTiles tiles;
            {
                corvel::binding::ScopedRelease nogil;
                tiles = wr::detail::frontier_only(std::make_shared<const wr::TileSet>(in.begin(), in.end()));
            }
            return from_frozen(tiles);
        },
        py::arg("learned"));

    // ---- Cadence and run reset
    m.def(
        "compile_and_save",
        [](const py::object& region) {
            auto r = to_name(region);
            corvel::binding::ScopedRelease nogil;
            return wr::compile_and_save(r);
        },
        py::arg("region") = py::none());
    m.def("maybe_compile", &wr::maybe_compile, corvel::binding::release_gil());
    m.def("reset_run_state", &wr::reset_run_state, corvel::binding::release_gil());
    m.def("_on_pinned_region", &wr::detail::on_pinned_region, corvel::binding::release_gil());

    // ---- The module's own operations
    m.def("_tunables", [] {
        wr::Tunables t = wr::detail::tunables();
        return py::make_tuple(t.promote, t.flush_secs, t.compile_secs, t.exit_dilate, t.walk_clear_radius);
    });
    m.def("_blank", [] { return from_record(wr::detail::blank()); });
    m.def(
        "_canon",
        [](const py::object& region) -> py::object {
            if (!py::isinstance<py::str>(region)) return region;  // none, or anything that is no text
            return py::str(wr::detail::canon(region.cast<std::string>()));
        },
        py::arg("region"));
    m.def("_exit_deny_rects", [] {
        py::list out;
        for (const auto& r : wr::detail::exit_deny_rects()) out.append(py::make_tuple(r.x0, r.x1, r.y0, r.y1));
        return out;
    });
    m.def(
        "_learn_path",
        [](const py::object& region, const std::string& suffix) {
            return path_of(wr::detail::learn_path(to_key(region), suffix));
        },
        py::arg("region"), py::arg("suffix") = "");
    // Takes the recorder lock itself: Python cannot hold it.
    m.def(
        "_load_region", [](const std::string& region) { wr::detail::load_region(region); }, py::arg("region"),
        corvel::binding::release_gil());
    m.def(
        "_flush_json", [](const std::string& region) { wr::detail::flush_json(region); }, py::arg("region"),
        corvel::binding::release_gil());
    m.def(
        "_atomic_write",
        [](const py::object& path, const std::string& text) {
            std::string p = py::str(path).cast<std::string>();
            corvel::binding::ScopedRelease nogil;
            wr::detail::atomic_write(p, text);
        },
        py::arg("path"), py::arg("text"));
    m.def("_flush_at_exit", &wr::flush_at_exit, corvel::binding::release_gil());

    // ---- Live walls
    m.def(
        "_merge_rects",
        [](const py::object& tiles) {
            py::list out;
            for (const auto& r : nav::merge_rects(to_tiles(tiles))) out.append(py::make_tuple(r.x1, r.x2, r.y1, r.y2));
            return out;
        },
        py::arg("tiles"));
    m.def(
        "_apply_live",
        [](const std::string& region) {
            corvel::binding::ScopedRelease nogil;
            wr::detail::apply_live(region);
        },
        py::arg("region"));
    m.def(
        "_clear_live_wall",
        [](const py::object& x, const py::object& y) {
            int cx = to_coord(x), cy = to_coord(y);
            corvel::binding::ScopedRelease nogil;
            nav::clear_live_wall(cx, cy);
        },
        py::arg("x"), py::arg("y"));
    m.def(
        "_reapply_after_load",
        [](const std::string& filename) {
            corvel::binding::ScopedRelease nogil;
            wr::detail::reapply_after_load(filename);
        },
        py::arg("filename"));

    // ---- State (read-only views, taken when asked). _WALL_DIR is fixed at import; its pathlib.Path is
    // made when read, so importing corvel does not pay for importing pathlib.
    add_live(m, {
        {"_WALL_DIR", [] { return path_of(nav::map_data_dir().string()); }},
        {"_enabled", &wr::detail::enabled},
        {"_live", &wr::detail::live},
        {"_region", [] { return from_opt_text(wr::detail::region()); }},
        {"_atexit_registered", &wr::detail::exit_registered},
        {"_last_flush", [] { return script_time(wr::detail::last_flush()); }},
        {"_last_compile",
         [] {
             py::dict out;
             for (const auto& [k, t] : wr::detail::last_compile()) out[py::str(k)] = script_time(t);
             return out;
         }},
        {"_last_transition",
         [] {
             auto t = wr::detail::last_transition();
             return py::make_tuple(from_opt_text(t.old_key), from_opt_text(t.new_key), script_time(t.time));
         }},
        {"_store",
         [] {
             std::unordered_map<std::string, wr::RegionRecord> store;
             {
                 corvel::binding::ScopedRelease nogil;
                 store = wr::detail::store();
             }
             py::dict out;
             for (const auto& [k, rec] : store) out[py::str(k)] = from_record(rec);
             return out;
         }},
        {"_dirty",
         [] {
             std::unordered_map<std::string, bool> dirty;
             {
                 corvel::binding::ScopedRelease nogil;
                 dirty = wr::detail::dirty();
             }
             return dirty;
         }},
        {"_declared_avoid",
         [] {
             py::dict out;
             for (const auto& [k, strips] : wr::detail::declared_avoid()) {
                 py::list l;
                 for (const auto& r : strips) l.append(py::make_tuple(r.x0, r.x1, r.y0, r.y1));
                 out[py::str(k)] = l;
             }
             return out;
         }},
    });

    // The exit routine: every dirty region, whichever map it was learned on. Registered after the
    // console's and the session log's routines, so it runs before them (last in, first out) and a
    // failed write's line still reaches the session log.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        corvel::binding::ScopedRelease nogil;
        wr::flush_at_exit();
    }));
    wr::detail::set_exit_registered();

    // The script API's names: the very same objects.
    for (const char* name :
         {"enable_wall_recording", "disable_wall_recording", "compile_and_save", "maybe_compile", "declare_exit_region"})
        pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
