// corvel.respawn: the spawn clock (observation, confirmed kills, due points, the camp site, the
// summary) and its store, spawns files and telemetry. The exit routine (every map changed since its
// last save written) is registered with Python's atexit at import.
//
// Monsters cross as dicts or as agentlink's named tuples; an entry whose id, name or position does not convert is
// left out, as observation skips it. Points and sites cross as tuples. Everything that takes the
// store lock runs without the interpreter lock.
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "live.h"
#include "respawn/respawn.h"

namespace py = pybind11;
namespace rs = corvel::respawn;

namespace corvel::binding {

namespace {

std::string respawn_text_of(const py::handle& h) {
    if (h.is_none()) return "";
    if (py::isinstance<py::str>(h)) return h.cast<std::string>();
    return py::str(h).cast<std::string>();
}

// int() of an entity id: integers, reals cut toward zero, text holding an integer.
std::optional<long long> respawn_id_of(const py::handle& h) {
    if (h.is_none() || py::isinstance<py::bool_>(h)) return std::nullopt;
    if (py::isinstance<py::int_>(h)) return h.cast<long long>();
    if (py::isinstance<py::float_>(h)) {
        const double d = h.cast<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    if (py::isinstance<py::str>(h)) return rs::slot_id_of_text(h.cast<std::string>());
    return std::nullopt;
}

std::optional<double> respawn_real_of(const py::handle& h) {
    if (h.is_none()) return std::nullopt;
    try {
        return py::float_(py::reinterpret_borrow<py::object>(h)).cast<double>();
    } catch (py::error_already_set&) {  // a value float() refuses is "no position", as observation reads it
        return std::nullopt;
    }
}

// A field of a snapshot entry: a dict's key, or the attribute of agentlink's named tuples.
py::object respawn_get(const py::handle& entry, const char* key) {
    if (py::isinstance<py::dict>(entry)) {
        auto d = py::reinterpret_borrow<py::dict>(entry);
        return d.contains(key) ? py::object(d[key]) : py::object(py::none());
    }
    return py::getattr(entry, key, py::none());
}

py::object respawn_opt(const std::optional<double>& v) { return v ? py::object(py::float_(script_time(*v))) : py::none(); }

py::dict respawn_slot_dict(const rs::SpawnSlot& s) {
    py::dict d;
    d["name"] = s.name;
    d["tile"] = py::make_tuple(s.tile_x, s.tile_y);
    d["samples"] = py::cast(s.samples);
    d["rekill"] = py::cast(s.rekill);
    d["seen_count"] = s.seen_count;
    d["last_seen"] = script_time(s.last_seen);
    d["absent"] = s.absent;
    d["died_at"] = respawn_opt(s.died_at);
    d["vanished"] = s.vanished;
    d["last_kill_at"] = respawn_opt(s.last_kill_at);
    d["no_spawn_at"] = respawn_opt(s.no_spawn_at);
    return d;
}

}  // namespace

void bind_respawn(py::module_& pkg) {
    auto m = submodule(pkg, "respawn", "The spawn clock: spawn slots, respawn samples, due points, camp sites.");

    m.def(
        "observe",
        [](py::object mobs, double px, double py_, double pi, double pj, py::object scale, py::object region) {
            if (scale.is_none()) return;
            std::vector<std::string> names;
            std::vector<rs::Sighting> list;
            if (!mobs.is_none()) {
                py::list entries(mobs);
                names.reserve(entries.size());
                for (const py::handle& e : entries) {
                    auto id = respawn_id_of(respawn_get(e, "id"));
                    auto wx = respawn_real_of(respawn_get(e, "wx"));
                    auto wy = respawn_real_of(respawn_get(e, "wy"));
                    if (!id || !wx || !wy) continue;
                    names.push_back(respawn_text_of(respawn_get(e, "name")));
                    list.push_back({*id, {}, *wx, *wy});
                }
                for (std::size_t i = 0; i < list.size(); ++i) list[i].name = names[i];
            }
            const double sc = scale.cast<double>();
            const std::string reg = respawn_text_of(region);
            corvel::binding::ScopedRelease nogil;
            rs::observe(std::span<const rs::Sighting>(list), px, py_, pi, pj, sc, reg);
        },
        py::arg("mobs"), py::arg("px"), py::arg("py"), py::arg("pi"), py::arg("pj"), py::arg("scale"),
        py::arg("region"));
    m.def(
        "note_kill_confirmed",
        [](py::object eid, py::object region) {
            const std::string reg = respawn_text_of(region);
            if (reg.empty() || eid.is_none()) return;
            auto id = respawn_id_of(eid);
            if (!id) throw corvel::ValueError("invalid literal for int(): " + py::repr(eid).cast<std::string>());
            corvel::binding::ScopedRelease nogil;
            rs::note_kill_confirmed(id, reg);
        },
        py::arg("eid"), py::arg("region"));
    m.def(
        "due_points",
        [](py::object region, double horizon, long long max_points) {
            const std::string reg = respawn_text_of(region);
            std::vector<rs::DuePoint> pts;
            {
                corvel::binding::ScopedRelease nogil;
                pts = rs::due_points(reg, horizon, max_points < 0 ? 0 : static_cast<std::size_t>(max_points));
            }
            py::list out;
            for (const auto& p : pts) out.append(py::make_tuple(p.x, p.y, p.eta, p.name));
            return out;
        },
        py::arg("region"), py::arg("horizon") = 60.0, py::arg("max_points") = 4);
    m.def(
        "best_camp",
        [](py::object region, long long window, py::object exclude_names) -> py::object {
            std::vector<std::string> fragments;
            if (!exclude_names.is_none())
                for (const py::handle& f : exclude_names) fragments.push_back(respawn_text_of(f));
            const std::string reg = respawn_text_of(region);
            std::optional<rs::CampSite> site;
            {
                corvel::binding::ScopedRelease nogil;
                site = rs::best_camp(reg, window, fragments);
            }
            if (!site) return py::none();
            return py::make_tuple(site->cx, site->cy, site->rate_per_hour, site->n_slots);
        },
        py::arg("region"), py::arg("window") = 30, py::arg("exclude_names") = py::none());
    m.def("stats", [](py::object region) { return rs::stats(respawn_text_of(region)); }, py::arg("region"));
    m.def("note_due_route", &rs::note_due_route);
    m.def("reset", &rs::reset, release_gil());
    m.def("_save_at_exit", &rs::save_at_exit, release_gil());
    m.def("_canon_region", [](py::object region) { return rs::detail::canon_region(respawn_text_of(region)); },
          py::arg("region"));
    m.def(
        "_spawns_path",
        [](py::object region) -> py::object {
            auto p = rs::detail::spawns_path(respawn_text_of(region));
            if (!p) return py::none();
            return py::module_::import("pathlib").attr("Path")(*p);
        },
        py::arg("region"));
    m.def("_load_region", &rs::detail::load_region, py::arg("region"), release_gil());
    m.def("_save_region", &rs::detail::save_region, py::arg("region"), py::arg("force") = false, release_gil());
    m.def("_verdict_line", &rs::detail::verdict_line);
    m.def("_census_line", [](const std::string& region) { return rs::detail::census_line(region); },
          py::arg("region"));

    add_live(m, {
        {"_regions",
         [] {
             py::dict out;
             for (const auto& region : rs::detail::regions()) {
                 py::dict slots;
                 for (const auto& [id, slot] : rs::detail::slots_of(region)) slots[py::int_(id)] = respawn_slot_dict(slot);
                 out[py::str(region)] = slots;
             }
             return out;
         }},
        {"_tm",
         [] {
             const auto t = rs::detail::telemetry();
             py::dict d;
             d["predictions"] = t.predictions;
             d["confirmed"] = t.confirmed;
             d["errors"] = py::cast(t.errors);
             d["unobserved"] = t.unobserved;
             d["due_routes"] = t.due_routes;
             return d;
         }},
    });

    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        corvel::binding::ScopedRelease nogil;
        rs::save_at_exit();
    }));
}

}  // namespace corvel::binding
