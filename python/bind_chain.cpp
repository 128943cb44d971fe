// corvel.chain: the farm-chain tables, ChainFarmer and the three script entries. A table given by a
// script (any mapping with the chain table's keys) is converted once into a ChainTable; its position
// tests stay Python callables, run with the interpreter lock. Every journey runs without the lock.
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"
#include "chain/farmer.h"
#include "chain/table.h"

namespace py = pybind11;
namespace chn = corvel::chain;

namespace corvel::binding {

namespace {

// The table object scripts see: the C++ table, shared with every farmer made from it.
struct PyChainTable {
    std::shared_ptr<const chn::ChainTable> table;
};

std::string chain_name(const py::handle& v) { return py::str(v).cast<std::string>(); }

TilePos chain_tile(const py::handle& v) {
    py::sequence s = py::reinterpret_borrow<py::sequence>(v);
    if (py::len(s) != 2) throw py::value_error("a tile is (x, y)");
    return TilePos{s[0].cast<int>(), s[1].cast<int>()};
}

std::vector<TilePos> chain_tiles(const py::handle& v) {
    std::vector<TilePos> out;
    for (py::handle t : py::reinterpret_borrow<py::iterable>(v)) out.push_back(chain_tile(t));
    return out;
}

TileRect chain_rect(const py::handle& v) {
    py::sequence s = py::reinterpret_borrow<py::sequence>(v);
    if (py::len(s) != 4) throw py::value_error("a rectangle is (x0, x1, y0, y1)");
    return TileRect{s[0].cast<int>(), s[1].cast<int>(), s[2].cast<int>(), s[3].cast<int>()};
}

chn::MapPair chain_pair(const py::handle& v) {
    py::sequence s = py::reinterpret_borrow<py::sequence>(v);
    if (py::len(s) != 2) throw py::value_error("a map pair is (source, destination)");
    return {chain_name(s[0]), chain_name(s[1])};
}

std::vector<std::string> chain_names(const py::handle& v) {
    if (py::isinstance<py::str>(v)) return {chain_name(v)};
    std::vector<std::string> out;
    for (py::handle n : py::reinterpret_borrow<py::iterable>(v)) out.push_back(chain_name(n));
    return out;
}

bool is_mapping(const py::handle& v) { return PyMapping_Check(v.ptr()) && !py::isinstance<py::str>(v) &&
                                              !py::isinstance<py::sequence>(v); }

chn::KeywordSet chain_keywords(const py::handle& v) {
    chn::KeywordSet out;
    for (auto [k, val] : py::reinterpret_borrow<py::dict>(py::dict(py::reinterpret_borrow<py::object>(v)))) {
        if (py::isinstance<py::int_>(val))
            out.emplace_back(chain_name(k), val.cast<long long>());
        else
            out.emplace_back(chain_name(k), chain_name(val));
    }
    return out;
}

// A position test called with the interpreter lock: the truth of whatever it answers.
chn::PositionTest chain_position_test(const py::object& fn) {
    if (!PyCallable_Check(fn.ptr())) throw py::type_error("a same_name position test must be callable");
    PyCallback cb{py::cpp_function([fn](int x, int y) { return static_cast<bool>(py::bool_(fn(x, y))); })};
    return [cb](int x, int y) { return cb.call<bool>(x, y); };
}

template <class F>
void each_entry(const py::dict& d, const char* key, F&& f) {
    if (!d.contains(key)) return;
    py::object v = d[key];
    if (v.is_none()) return;
    for (auto [k, val] : py::dict(v)) f(k, val);
}

std::shared_ptr<const chn::ChainTable> table_from_mapping(const py::object& mapping) {
    const py::dict d(mapping);
    auto t = std::make_shared<chn::ChainTable>();
    if (d.contains("hubs") && !d["hubs"].is_none()) t->hubs = chain_names(d["hubs"]);
    if (d.contains("hub") && !d["hub"].is_none()) t->hub = chain_name(d["hub"]);
    if (d.contains("ids")) {
        t->ids.emplace();
        each_entry(d, "ids", [&](py::handle k, py::handle v) { t->ids->emplace_back(chain_name(k), v.cast<long long>()); });
    }
    if (d.contains("routes")) {
        t->routes.emplace();
        each_entry(d, "routes", [&](py::handle k, py::handle v) {
            if (py::isinstance<py::tuple>(k))
                t->routes->by_hub_target[chain_pair(k)] = chain_names(v);
            else
                t->routes->by_target[chain_name(k)] = chain_names(v);
        });
    }
    if (d.contains("exits")) {
        t->exits.emplace();
        each_entry(d, "exits", [&](py::handle k, py::handle v) {
            py::sequence e = py::reinterpret_borrow<py::sequence>(v);
            if (py::len(e) == 0) return;  // an empty exit crosses nothing
            if (py::len(e) != 3) throw py::value_error("an exit is (x, y, direction)");
            (*t->exits)[chain_pair(k)] = chn::ChainExit{e[0].cast<int>(), e[1].cast<int>(), chain_name(e[2])};
        });
    }
    each_entry(d, "staging", [&](py::handle k, py::handle v) { t->staging[chain_pair(k)] = chain_tiles(v); });
    each_entry(d, "passages", [&](py::handle k, py::handle v) { t->passages[chain_pair(k)] = chain_tiles(v); });
    if (d.contains("restock")) {
        t->restock.emplace();
        each_entry(d, "restock", [&](py::handle k, py::handle v) {
            if (is_mapping(v))
                t->restock->by_hub.emplace_back(chain_name(k), chain_keywords(v));
            else if (py::isinstance<py::int_>(v))
                t->restock->flat.emplace_back(chain_name(k), v.cast<long long>());
            else
                t->restock->flat.emplace_back(chain_name(k), chain_name(v));
        });
    }
    if (d.contains("bounds")) {
        t->bounds.emplace();
        each_entry(d, "bounds", [&](py::handle k, py::handle v) { (*t->bounds)[chain_name(k)] = chain_rect(v); });
    }
    each_entry(d, "patrol_points", [&](py::handle k, py::handle v) { t->patrol_points[chain_name(k)] = chain_tiles(v); });
    each_entry(d, "ping_pong", [&](py::handle k, py::handle v) { t->ping_pong[chain_name(k)] = PyObject_IsTrue(v.ptr()) == 1; });
    each_entry(d, "same_name", [&](py::handle k, py::handle v) {
        py::sequence e = py::reinterpret_borrow<py::sequence>(v);
        if (py::len(e) != 2) throw py::value_error("a same_name entry is (spoken name, position test)");
        t->same_name[chain_name(k)] = chn::SameName{chain_name(e[0]), chain_position_test(e[1])};
    });
    each_entry(d, "wall_aliases", [&](py::handle k, py::handle v) { t->wall_aliases.emplace_back(chain_name(k), chain_name(v)); });
    each_entry(d, "exit_regions", [&](py::handle k, py::handle v) {
        std::vector<TileRect> rects;
        for (py::handle r : py::reinterpret_borrow<py::iterable>(v)) rects.push_back(chain_rect(r));
        t->exit_regions.emplace_back(chain_name(k), std::move(rects));
    });
    each_entry(d, "monsters", [&](py::handle k, py::handle v) { t->monsters[chain_name(k)] = chain_names(v); });
    return t;
}

std::shared_ptr<const chn::ChainTable> table_of(const py::object& chain) {
    if (py::isinstance<PyChainTable>(chain)) return chain.cast<const PyChainTable&>().table;
    if (!PyMapping_Check(chain.ptr())) throw py::type_error("a chain table is a ChainTable or a mapping");
    return table_from_mapping(chain);
}

// ---- C++ table -> Python values ----
py::tuple py_tile(const TilePos& p) { return py::make_tuple(p.x, p.y); }
py::list py_tiles(const std::vector<TilePos>& pts) {
    py::list out;
    for (const auto& p : pts) out.append(py_tile(p));
    return out;
}
py::tuple py_rect(const TileRect& r) { return py::make_tuple(r.x0, r.x1, r.y0, r.y1); }
py::tuple py_pair(const chn::MapPair& p) { return py::make_tuple(p.first, p.second); }
py::dict py_keywords(const chn::KeywordSet& kw) {
    py::dict out;
    for (const auto& [k, v] : kw) {
        if (const auto* n = std::get_if<long long>(&v))
            out[py::str(k)] = *n;
        else
            out[py::str(k)] = std::get<std::string>(v);
    }
    return out;
}

py::object table_value(const chn::ChainTable& t, const std::string& key) {
    if (key == "hubs" && !t.hubs.empty()) return py::cast(t.hubs);
    if (key == "hub" && t.hub) return py::str(*t.hub);
    if (key == "ids" && t.ids) {
        py::dict d;
        for (const auto& [n, id] : *t.ids) d[py::str(n)] = id;
        return d;
    }
    if (key == "routes" && t.routes) {
        py::dict d;
        for (const auto& [n, r] : t.routes->by_target) d[py::str(n)] = py::cast(r);
        for (const auto& [p, r] : t.routes->by_hub_target) d[py_pair(p)] = py::cast(r);
        return d;
    }
    if (key == "exits" && t.exits) {
        py::dict d;
        for (const auto& [p, e] : *t.exits) d[py_pair(p)] = py::make_tuple(e.x, e.y, e.direction);
        return d;
    }
    auto pair_tiles = [](const std::map<chn::MapPair, std::vector<TilePos>>& m) {
        py::dict d;
        for (const auto& [p, pts] : m) d[py_pair(p)] = py_tiles(pts);
        return d;
    };
    if (key == "staging") return pair_tiles(t.staging);
    if (key == "passages") return pair_tiles(t.passages);
    if (key == "restock" && t.restock) {
        if (t.restock->by_hub.empty()) return py_keywords(t.restock->flat);
        py::dict d = py_keywords(t.restock->flat);
        for (const auto& [h, kw] : t.restock->by_hub) d[py::str(h)] = py_keywords(kw);
        return d;
    }
    if (key == "bounds" && t.bounds) {
        py::dict d;
        for (const auto& [n, r] : *t.bounds) d[py::str(n)] = py_rect(r);
        return d;
    }
    if (key == "patrol_points") {
        py::dict d;
        for (const auto& [n, pts] : t.patrol_points) d[py::str(n)] = py_tiles(pts);
        return d;
    }
    if (key == "ping_pong") return py::cast(t.ping_pong);
    if (key == "same_name") {
        py::dict d;
        for (const auto& [n, s] : t.same_name) {
            chn::PositionTest test = s.test;
            d[py::str(n)] = py::make_tuple(s.spoken, py::cpp_function([test](int x, int y) {
                                               ScopedRelease nogil;  // a script's test takes the lock back itself
                                               return test && test(x, y);
                                           }, py::arg("x"), py::arg("y")));
        }
        return d;
    }
    if (key == "wall_aliases") {
        py::dict d;
        for (const auto& [n, f] : t.wall_aliases) d[py::str(n)] = f;
        return d;
    }
    if (key == "exit_regions") {
        py::dict d;
        for (const auto& [n, rects] : t.exit_regions) {
            py::list l;
            for (const auto& r : rects) l.append(py_rect(r));
            d[py::str(n)] = l;
        }
        return d;
    }
    if (key == "monsters") return py::cast(t.monsters);
    throw py::key_error(key);
}

constexpr const char* kTableKeys[] = {"hubs",          "hub",       "ids",          "routes",      "exits",
                                      "staging",       "passages",  "restock",      "bounds",      "patrol_points",
                                      "ping_pong",     "same_name", "wall_aliases", "exit_regions", "monsters"};

py::list table_keys(const chn::ChainTable& t) {
    py::list out;
    for (const char* k : kTableKeys) {
        try {
            (void)table_value(t, k);
            out.append(k);
        } catch (const py::key_error&) {
            PyErr_Clear();  // an absent key is simply not listed
        }
    }
    return out;
}

std::vector<std::string> combat_maps(const py::object& v) {
    if (v.is_none()) return {};
    return chain_names(v);
}

}  // namespace

void bind_chain(py::module_& pkg) {
    auto m = submodule(pkg, "chain", "Farm chains: ChainFarmer, the chain tables and the script entries.");

    py::class_<PyChainTable>(m, "ChainTable", "One farm chain's table; ChainTable(mapping) reads a script's own.")
        .def(py::init([](const py::object& mapping) { return PyChainTable{table_from_mapping(mapping)}; }),
             py::arg("mapping"))
        .def("__getitem__", [](const PyChainTable& t, const std::string& key) { return table_value(*t.table, key); })
        .def("__contains__", [](const PyChainTable& t, const std::string& key) {
            return table_keys(*t.table).contains(py::str(key));
        })
        .def("keys", [](const PyChainTable& t) { return table_keys(*t.table); })
        .def("get", [](const PyChainTable& t, const std::string& key, py::object dflt) {
            try {
                return table_value(*t.table, key);
            } catch (const py::key_error&) {
                return dflt;
            }
        }, py::arg("key"), py::arg("default") = py::none());

    m.attr("FERTILE") = chn::FERTILE;
    m.attr("POLSON") = chn::POLSON;
    m.attr("SAILING") = chn::SAILING;
    m.attr("MARION") = chn::MARION;
    m.attr("FINGER") = chn::FINGER;
    m.attr("REEF") = chn::REEF;
    m.attr("UNDERWATER") = chn::UNDERWATER;
    m.attr("CENTRAL") = chn::CENTRAL;
    m.attr("TAKAMA") = chn::TAKAMA;
    m.attr("WOLF") = chn::WOLF;
    m.attr("CARTER") = chn::CARTER;
    m.attr("MARIO") = chn::MARIO;
    m.attr("SKELETON") = chn::SKELETON;
    m.attr("HIGH") = chn::HIGH;
    m.attr("BLACK") = chn::BLACK;
    m.attr("EXIT_APPROACH_TOL") = chn::EXIT_APPROACH_TOL;
    m.attr("SOUTHERN") = PyChainTable{chn::southern()};
    m.attr("CENTRAL_CHAIN") = PyChainTable{chn::central_chain()};
    m.attr("CARTER_CHAIN") = PyChainTable{chn::carter_chain()};
    m.attr("SKELETON_CHAIN") = PyChainTable{chn::skeleton_chain()};
    m.attr("PRAIRIE_PLAIN_PATROL") = py_tiles(chn::prairie_plain_patrol());

    py::class_<chn::ChainFarmer, std::shared_ptr<chn::ChainFarmer>>(m, "ChainFarmer")
        .def(py::init([](const std::string& target, const py::object& chain, const py::object& return_combat_maps) {
                 return std::make_shared<chn::ChainFarmer>(target, table_of(chain), combat_maps(return_combat_maps));
             }),
             py::arg("target"), py::arg("chain"), py::arg("return_combat_maps") = py::none())
        .def_readonly("t", &chn::ChainFarmer::t)
        .def_property_readonly("c", [](const chn::ChainFarmer& f) { return PyChainTable{f.c}; })
        .def_property_readonly("hubs", [](const chn::ChainFarmer& f) { return f.hubs; })
        .def_property("_hub", &chn::ChainFarmer::hub, &chn::ChainFarmer::set_hub)
        .def_property_readonly("return_combat", [](const chn::ChainFarmer& f) { return f.return_combat; })
        .def_property_readonly("_journey_busy", [](chn::ChainFarmer& f) { return f.journey_lock().locked(); })
        .def("_route_for", &chn::ChainFarmer::route_for, py::arg("hub"))
        .def("_restock_params", [](const chn::ChainFarmer& f) { return py_keywords(f.restock_params()); })
        .def("_pick_hub", &chn::ChainFarmer::pick_hub, release_gil())
        .def("_pick_hub_on_farm", &chn::ChainFarmer::pick_hub_on_farm, release_gil())
        .def("_map_id", &chn::ChainFarmer::map_id, release_gil())
        .def("on", &chn::ChainFarmer::on, py::arg("name"), release_gil())
        .def("_where", &chn::ChainFarmer::where, release_gil())
        .def("_load_walls", &chn::ChainFarmer::load_walls, py::arg("name"), release_gil())
        .def("_arm", &chn::ChainFarmer::arm, release_gil())
        .def("_disarm", &chn::ChainFarmer::disarm, release_gil())
        .def("_mount", &chn::ChainFarmer::mount, release_gil())
        .def("_dismount", &chn::ChainFarmer::dismount, release_gil())
        .def("_nudge_exact", &chn::ChainFarmer::nudge_exact, py::arg("x"), py::arg("y"),
             py::arg("timeout") = chn::NUDGE_TIMEOUT, release_gil())
        .def("_cross", &chn::ChainFarmer::cross, py::arg("src"), py::arg("dst"), release_gil())
        .def("_walk_route", &chn::ChainFarmer::walk_route, py::arg("upward"), release_gil())
        .def("enter_target", &chn::ChainFarmer::enter_target, release_gil())
        .def("needs_restock", &chn::ChainFarmer::needs_restock, release_gil())
        .def("checkpoint", &chn::ChainFarmer::checkpoint, release_gil())
        .def("_on_resurrect", &chn::ChainFarmer::on_resurrect, release_gil())
        .def("leave_and_quit", &chn::ChainFarmer::leave_and_quit, release_gil())
        .def("run", &chn::ChainFarmer::run, release_gil());

    m.def("run_southern_farming", [](const std::string& target, const py::object& maps) {
        const auto combat = combat_maps(maps);
        ScopedRelease nogil;
        chn::run_southern_farming(target, combat);
    }, py::arg("target"), py::arg("return_combat_maps") = py::none());
    m.def("run_skeleton_farming", [](const py::object& maps) {
        const auto combat = combat_maps(maps);
        ScopedRelease nogil;
        chn::run_skeleton_farming(combat);
    }, py::arg("return_combat_maps") = py::none());
    m.def("run_central_farming", [](const std::string& target, const py::object& maps) {
        const auto combat = combat_maps(maps);
        ScopedRelease nogil;
        chn::run_central_farming(target, combat);
    }, py::arg("target"), py::arg("return_combat_maps") = py::none());
}

}  // namespace corvel::binding
