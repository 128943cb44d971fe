// corvel.patrol: mob vision (the shared entity snapshot, the monster rule, the combat queries, NPC
// tiles) and the hunt's memories (bans, death sites, kill times, spawn zones, elite species).
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "patrol/elite_species.h"
#include "patrol/patrol.h"
#include "patrol/snapshot_cache.h"
#include "patrol/spawn_zones.h"
#include "patrol/vision_bans.h"
#include "patrol/vision_deaths.h"
#include "patrol/vision_kill_times.h"
#include "patrol/vision_monsters.h"
#include "patrol/vision_npc.h"
#include "patrol/vision_queries.h"
#include "patrol/vision_scale.h"

namespace py = pybind11;
namespace pt = corvel::patrol;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

// The snapshot in agentlink's own named tuples, so a script reads it as rpc_mobsnap answers it.
py::object patrol_snapshot_to_py(const wire::EntitySnapshot& s) {
    py::module_ al = py::module_::import("corvel.agentlink");
    py::object mob = al.attr("MobEntry"), chest = al.attr("ChestEntry"), other = al.attr("OtherEntity");
    py::list mobs, chests, others;
    for (const auto& e : s.mobs) mobs.append(mob(e.id, e.hp, e.wx, e.wy, e.name));
    for (const auto& e : s.chests) chests.append(chest(e.id, e.wx, e.wy, e.name, e.f));
    for (const auto& e : s.others) others.append(other(e.id, e.f, e.hp, e.wx, e.wy, e.name));
    return al.attr("EntitySnapshot")(al.attr("WorldPos")(s.self.wx, s.self.wy), mobs, chests, others);
}

py::object patrol_tile(const std::optional<TilePos>& t) {
    return t ? py::object(py::make_tuple(t->x, t->y)) : py::object(py::none());
}

// A name argument: None counts as no name.
std::optional<std::string_view> patrol_name(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// One death-site coordinate as the caller gave it: a number or text holding one.
std::string patrol_coord_text(const py::handle& v) {
    if (v.is_none()) return "";
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    return py::str(v).cast<std::string>();
}

}  // namespace

void bind_patrol(py::module_& pkg) {
    auto m = submodule(pkg, "patrol", "Farm patrol and mob vision.");

    m.def(
        "_snap_cached",
        [](double max_age, bool block, const std::string& purpose) -> py::object {
            std::shared_ptr<wire::EntitySnapshot> snap;
            {
                corvel::binding::ScopedRelease nogil;
                snap = pt::snap_cached(max_age, block, purpose);
            }
            return snap ? patrol_snapshot_to_py(*snap) : py::none();
        },
        py::arg("max_age") = 0.45, py::arg("block") = true, py::arg("purpose") = "mobsnap");
    m.def("_reset_snap_cache", &pt::reset_snap_cache);
    m.def("_hunt_scale_est", &pt::hunt_scale_est, release_gil());
    m.def("_hunt_scale_now", &pt::hunt_scale_now, release_gil());

    m.def("nearest_mob_dist", &pt::nearest_mob_dist, py::arg("max_age") = 0.5, release_gil());
    m.def("mobs_within", &pt::mobs_within, py::arg("tiles") = 8.0, py::arg("max_age") = 0.5, release_gil());
    m.def(
        "retreat_tile", [](int dist) { return patrol_tile(pt::retreat_tile(dist)); }, py::arg("dist") = 25);
    m.def(
        "npc_tile_by_name",
        [](const std::optional<std::string>& name, std::optional<std::pair<int, int>> expect,
           std::optional<double> max_off) {
            std::optional<TilePos> t;
            {
                corvel::binding::ScopedRelease nogil;
                std::optional<TilePos> e;
                if (expect) e = TilePos{expect->first, expect->second};
                t = pt::npc_tile_by_name(name.value_or(""), e, max_off);
            }
            return patrol_tile(t);
        },
        py::arg("name"), py::arg("expect") = py::none(), py::arg("max_off") = py::none());

    m.def(
        "declare_monsters",
        [](py::args names) {
            std::vector<std::string> flat;
            auto add = [&](const py::handle& h) {
                if (!h.is_none()) flat.push_back(py::str(h).cast<std::string>());
            };
            for (auto a : names) {
                if (py::isinstance<py::list>(a) || py::isinstance<py::tuple>(a) || py::isinstance<py::set>(a)) {
                    for (auto n : a) add(n);
                } else {
                    add(a);
                }
            }
            pt::declare_monsters(flat);
        });
    m.def("note_real_monster", [](const std::optional<std::string>& n) { if (n) pt::note_real_monster(*n); });
    m.def("reset_monster_names", &pt::reset_monster_names);
    m.def("_monster_names", &pt::monster_names);

    m.def("hunt_skip_id", &pt::hunt_skip_id, py::arg("mob_id"), py::arg("secs") = py::none());
    m.def(
        "hunt_skip_name",
        [](const std::optional<std::string>& name, std::optional<double> secs) { pt::hunt_skip_name(patrol_name(name), secs); },
        py::arg("name"), py::arg("secs") = py::none());
    m.def("_name_blacklisted", [](const std::optional<std::string>& name) { return pt::name_blacklisted(patrol_name(name)); });
    m.def("_hunt_note_result", static_cast<void (*)(std::optional<long long>, bool, bool)>(&pt::hunt_note_result),
          py::arg("mob_id"), py::arg("killed"), py::arg("arrived"));

    m.def("note_killer_species",
          [](const std::optional<std::string>& text) { pt::note_killer_species(text.value_or("")); });
    m.def("_species_suppressed", [](const std::optional<std::string>& n) { return pt::species_suppressed(n.value_or("")); });
    m.def(
        "note_death_site",
        [](const std::optional<std::string>& map, py::handle x, py::handle y) {
            pt::note_death_site(map.value_or(""), patrol_coord_text(x), patrol_coord_text(y));
        },
        py::arg("map_name"), py::arg("x"), py::arg("y"));
    m.def("_near_death_site", &pt::near_death_site);
    m.def("note_death", [](const std::string& line) { pt::note_death(line); }, py::arg("death_line"));

    m.def("note_kill_time", [](const std::optional<std::string>& n, double s) { pt::note_kill_time(n.value_or(""), s); });
    m.def(
        "ttk_for", [](const std::optional<std::string>& n, double fb) { return pt::ttk_for(n.value_or(""), fb); },
        py::arg("name"), py::arg("fallback") = 0.0);
    m.def("_grab_radius", &pt::grab_radius);

    m.def("spawn_zones", [](const std::optional<std::string>& region) {
        py::list out;
        for (const auto& z : pt::spawn_zones(region.value_or("")))
            out.append(py::dict(py::arg("type") = z.type, py::arg("x1") = z.x1, py::arg("x2") = z.x2,
                                py::arg("y1") = z.y1, py::arg("y2") = z.y2));
        return out;
    });
    m.def("exclusive_elite_rects", [](const std::optional<std::string>& region) {
        py::list out;
        for (const auto& r : pt::exclusive_elite_rects(region.value_or(""))) out.append(py::make_tuple(r.x0, r.x1, r.y0, r.y1));
        return out;
    });
    m.def("_elite_species", &pt::elite_species);
    m.def("_note_elite_species", [](const std::string& name, double x, double y) { pt::note_elite_species(name, x, y); },
          py::arg("name"), py::arg("spot_x"), py::arg("spot_y"));
    m.def("_flush_elite_species", &pt::flush_elite_species, release_gil());

    // The exit routine: species learned since the last write reach the file.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        corvel::binding::ScopedRelease nogil;
        pt::flush_elite_species();
    }));
}

}  // namespace corvel::binding
