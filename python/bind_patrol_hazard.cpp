// corvel.patrol's hazards and map explorer: enable_hazard_escape, disable_hazard_escape and
// map_explorer (also on the package), the zone queries, the combat switch, the position read and
// trigger, the escape's side ranking and margin, and the hazard state as live values.
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "live.h"
#include "patrol/explorer.h"
#include "patrol/hazard_escape.h"
#include "patrol/hazard_watch.h"
#include "patrol/hazard_zones.h"
#include "patrol/patrol.h"
#include "patrol/state.h"

namespace py = pybind11;
namespace pt = corvel::patrol;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

pt::UnreadableValue hazard_unreadable(py::error_already_set& e) {
    return pt::UnreadableValue{py::str(e.type().attr("__name__")).cast<std::string>(),
                               py::str(e.value()).cast<std::string>()};
}

// A value as int() will read it: whole numbers and floats as they are, text as text, anything else
// through int() here (what it refuses is refused when arming reaches it, after the zones before it).
pt::ZoneValue hazard_value(const py::handle& v) {
    if (py::isinstance<py::bool_>(v)) return static_cast<long long>(v.cast<bool>());
    if (py::isinstance<py::int_>(v)) {
        try {
            return v.cast<long long>();
        } catch (const py::cast_error&) {
            return pt::UnreadableValue{"OverflowError", "hazard zone value out of range"};
        }
    }
    if (py::isinstance<py::float_>(v)) return v.cast<double>();
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    try {
        py::int_ n(py::reinterpret_borrow<py::object>(v));
        return hazard_value(n);
    } catch (py::error_already_set& e) {
        return hazard_unreadable(e);
    }
}

pt::ZoneArg hazard_zone(const py::handle& z) {
    pt::ZoneArg out;
    try {
        for (auto v : py::reinterpret_borrow<py::iterable>(z)) out.values.push_back(hazard_value(v));
    } catch (py::error_already_set& e) {
        out.values.clear();
        out.unreadable = hazard_unreadable(e);
    }
    return out;
}

std::optional<std::string> hazard_text(const py::object& v) {
    if (v.is_none()) return std::nullopt;
    return py::str(v).cast<std::string>();
}

py::object hazard_rect_py(const std::optional<TileRect>& r) {
    if (!r) return py::none();
    return py::make_tuple(r->x0, r->x1, r->y0, r->y1);
}

py::list hazard_rects_py(const std::vector<TileRect>& rects) {
    py::list out;
    for (const auto& r : rects) out.append(py::make_tuple(r.x0, r.x1, r.y0, r.y1));
    return out;
}

TileRect hazard_rect_arg(const py::handle& z) {
    py::sequence s = py::reinterpret_borrow<py::sequence>(z);
    if (py::len(s) != 4) throw py::value_error("a rectangle is (x0, x1, y0, y1)");
    return TileRect{py::int_(s[0]).cast<int>(), py::int_(s[1]).cast<int>(), py::int_(s[2]).cast<int>(),
                    py::int_(s[3]).cast<int>()};
}

// A monster's world coordinate, from a MobEntry, any object with that attribute, or a mapping;
// none when it is missing or no number.
std::optional<double> hazard_coord(const py::handle& m, const char* name) {
    py::object v;
    if (py::hasattr(m, name)) {
        v = m.attr(name);
    } else if (py::isinstance<py::dict>(m) && py::reinterpret_borrow<py::dict>(m).contains(name)) {
        v = py::reinterpret_borrow<py::dict>(m)[name];
    } else {
        return std::nullopt;
    }
    if (py::isinstance<py::bool_>(v) || !(py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v)))
        return std::nullopt;
    return v.cast<double>();
}

pt::ExplorerArgs explorer_args(const std::string& region, const py::object& bounds, double leg_timeout,
                               long long save_every, const py::object& stuck_min, bool mount,
                               const py::object& on_off_map, const py::object& resurrect_evt) {
    pt::ExplorerArgs a;
    a.region = region;
    a.bounds = hazard_rect_arg(bounds);
    a.leg_timeout = leg_timeout;
    a.save_every = save_every;
    if (py::isinstance<py::int_>(stuck_min))
        a.stuck_min = pt::Minutes{static_cast<double>(stuck_min.cast<long long>()), true};
    else
        a.stuck_min = pt::Minutes{stuck_min.cast<double>(), false};
    a.mount = mount;
    if (!on_off_map.is_none()) {
        if (!PyCallable_Check(on_off_map.ptr())) throw py::type_error("on_off_map must be callable or None");
        PyCallback cb{on_off_map};
        a.on_off_map = [cb] { cb(); };
    }
    if (!resurrect_evt.is_none()) {
        // threading.Event and corvel's Event both answer wait(timeout) with the flag.
        PyCallback wait{resurrect_evt.attr("wait")};
        a.resurrect_wait = [wait](double t) { return wait.call<bool>(t); };
    }
    return a;
}

}  // namespace

void bind_patrol_hazard(py::module_& pkg) {
    py::module_ m = pkg.attr("patrol");

    m.def(
        "enable_hazard_escape",
        [](py::args zones, double interval, const py::object& clearance, const py::object& region) {
            std::vector<pt::ZoneArg> list;
            for (auto z : zones) list.push_back(hazard_zone(z));
            const pt::ZoneValue c = hazard_value(clearance);
            const auto r = hazard_text(region);
            corvel::binding::ScopedRelease nogil;
            pt::enable_hazard_escape(list, interval, c, r);
        },
        py::arg("interval") = 1.5, py::arg("clearance") = 0, py::arg("region") = py::none(),
        "Arm hazard rectangles (x0, x1, y0, y1): standing in one walks the character out of it.");
    m.def("disable_hazard_escape", &pt::disable_hazard_escape, "Disarm the hazard escape (the zones stay).");
    m.def("reset_hazard_zones", &pt::reset_hazard_zones);
    m.def(
        "hazard_rects",
        [](const py::object& region) { return hazard_rects_py(pt::hazard_rects(hazard_text(region))); },
        py::arg("region") = py::none());
    m.def("_hazard_of", [](long long x, long long y) { return hazard_rect_py(pt::hazard_of(x, y)); });
    m.def(
        "_mob_in_hazard",
        [](const py::handle& mob, double pi, double pj, double px, double py_, const std::optional<double>& scale,
           int pad) {
            return pt::mob_in_hazard_at(hazard_coord(mob, "wx"), hazard_coord(mob, "wy"), pi, pj, px, py_, scale, pad);
        },
        py::arg("m"), py::arg("pi"), py::arg("pj"), py::arg("px"), py::arg("py"), py::arg("scale"),
        py::arg("pad") = pt::HAZARD_TARGET_PAD);
    m.def(
        "_read_position",
        [](const std::optional<double>& max_age) {
            const TilePos p = pt::read_position(max_age);
            return py::make_tuple(p.x, p.y);
        },
        py::arg("max_age") = py::none(), release_gil());
    m.def(
        "_update_hazard_combat",
        [](const py::object& x, const py::object& y) { pt::update_hazard_combat(py::int_(x), py::int_(y)); },
        py::arg("x"), py::arg("y"));
    m.def(
        "notify_position",
        [](long long x, long long y, const py::object& region) {
            pt::notify_position(x, y, hazard_text(region).value_or(""));
        },
        py::arg("x"), py::arg("y"), py::arg("region"));
    m.def(
        "_escape_sides",
        [](const py::object& z, int x, int y) {
            const TileRect r = hazard_rect_arg(z);
            std::vector<pt::EscapeSide> sides;
            {
                corvel::binding::ScopedRelease nogil;
                sides = pt::escape_sides(r, x, y);
            }
            py::list out;
            for (const auto& [name, d] : sides) out.append(py::make_tuple(name, d));
            return out;
        },
        py::arg("z"), py::arg("x"), py::arg("y"));
    m.def("_escape_margin", [] { return pt::escape_margin(); });
    m.def(
        "_do_escape", [](const py::object& z, int x, int y) {
            const TileRect r = hazard_rect_arg(z);
            corvel::binding::ScopedRelease nogil;
            pt::do_escape(r, x, y);
        },
        py::arg("z"), py::arg("x"), py::arg("y"));

    add_live(m, {
        {"_hazard_zones", [] { return hazard_rects_py(*pt::armed_zones()); }},
        {"_hazard_clearance", [] { return pt::hazard_clearance(); }},
        {"_hazard_region", [] { return pt::hazard_region(); }},
        {"_hazard_running", [] { return pt::hazard_running(); }},
        {"_hazard_thread", [] { return pt::hazard_thread(); }},
        {"_hazard_combat_suppressed", [] { return pt::hazard_combat_suppressed(); },
         [](py::handle v) { pt::set_hazard_combat_suppressed(v.cast<bool>()); }},
        {"_hazard_scale_warned", [] { return pt::hazard_scale_warned(); }},
        {"_HAZARD_TARGET_PAD", [] { return pt::HAZARD_TARGET_PAD; }},
        {"_WALL_PENALTY", [] { return pt::WALL_PENALTY; }},
    });

    m.def(
        "map_explorer",
        [](const std::string& region, const py::object& bounds, double leg_timeout, long long save_every,
           const py::object& stuck_min, bool mount, const py::object& on_off_map, const py::object& resurrect_evt) {
            const pt::ExplorerArgs a =
                explorer_args(region, bounds, leg_timeout, save_every, stuck_min, mount, on_off_map, resurrect_evt);
            corvel::binding::ScopedRelease nogil;
            pt::map_explorer(a);
        },
        py::arg("region"), py::arg("bounds") = py::make_tuple(0, 400, 0, 400), py::arg("leg_timeout") = 8,
        py::arg("save_every") = 40, py::arg("stuck_min") = 8, py::arg("mount") = false,
        py::arg("on_off_map") = py::none(), py::arg("resurrect_evt") = py::none(),
        "Walk the whole map inside bounds so the wall recorder learns it (arm wall recording first).");

    for (const char* name : {"enable_hazard_escape", "disable_hazard_escape", "map_explorer"})
        pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
