// corvel.actions, the restock side: the restock plan and its grocer requests, the hotkey binding
// pass with its bookkeeping, and the quick potion hotkey check.
#include <pybind11/stl.h>

#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "live.h"
#include "actions/menu_pause_ops.h"
#include "restock/binding.h"
#include "restock/hotkey_book.h"
#include "restock/plan.h"
#include "restock/quick_check.h"
#include "restock/restock.h"
#include "restock/trip.h"

namespace py = pybind11;
namespace rst = corvel::restock;

namespace corvel::binding {

namespace {

// The attempt's parameters by position and by name, in the script API's order.
constexpr const char* kRestockParams[] = {
    "take_qty", "restock_min", "storage_x", "storage_y", "pharmacy_x", "pharmacy_y", "storage_npc",
    "pharmacy_npc", "grocer_npc", "grocer_x", "grocer_y", "city_exit_map", "city_exit_x", "city_exit_y",
    "city_exit_dir", "scan_first", "exit_route", "npc_map"};

std::optional<std::string> restock_text(py::handle v) {
    if (v.is_none()) return std::nullopt;
    return py::str(v).cast<std::string>();
}
std::optional<int> restock_int(py::handle v) {
    if (v.is_none()) return std::nullopt;
    return v.cast<int>();
}

void set_restock_param(rst::RestockArgs& a, std::string_view name, py::handle v) {
    if (name == "take_qty") a.take_qty = restock_text(v);
    else if (name == "restock_min") a.restock_min = v.is_none() ? std::nullopt : std::optional<long long>(v.cast<long long>());
    else if (name == "storage_x") a.storage_x = restock_int(v).value_or(68);
    else if (name == "storage_y") a.storage_y = restock_int(v).value_or(167);
    else if (name == "pharmacy_x") a.pharmacy_x = restock_int(v).value_or(45);
    else if (name == "pharmacy_y") a.pharmacy_y = restock_int(v).value_or(142);
    else if (name == "storage_npc") a.storage_npc = restock_text(v);
    else if (name == "pharmacy_npc") a.pharmacy_npc = restock_text(v);
    else if (name == "grocer_npc") a.grocer_npc = restock_text(v);
    else if (name == "grocer_x") a.grocer_x = restock_int(v);
    else if (name == "grocer_y") a.grocer_y = restock_int(v);
    else if (name == "city_exit_map") a.city_exit_map = restock_text(v);
    else if (name == "city_exit_x") a.city_exit_x = restock_int(v).value_or(4);
    else if (name == "city_exit_y") a.city_exit_y = restock_int(v).value_or(25);
    else if (name == "city_exit_dir") a.city_exit_dir = restock_text(v).value_or("left");
    else if (name == "scan_first") a.scan_first = v.is_none() ? true : PyObject_IsTrue(v.ptr()) == 1;
    else if (name == "exit_route") {
        if (v.is_none()) {
            a.exit_route = nullptr;
        } else {
            if (!PyCallable_Check(v.ptr())) throw py::type_error("exit_route must be callable or None");
            PyCallback cb{py::reinterpret_borrow<py::object>(v)};
            a.exit_route = [cb] { cb(); };
        }
    } else if (name == "npc_map") a.npc_map = restock_text(v);
}

// The attempt's parameters in the script API's order, as the call gave them (None where it gave none).
rst::RestockArgs restock_args(const std::array<py::object, std::size(kRestockParams)>& given) {
    rst::RestockArgs a;
    for (size_t i = 0; i < given.size(); ++i) set_restock_param(a, kRestockParams[i], given[i]);
    return a;
}

}  // namespace

void bind_restock(py::module_& pkg) {
    auto m = submodule(pkg, "actions");

    py::class_<rst::RestockPlanItem>(m, "RestockPlanItem")
        .def_readonly("slot", &rst::RestockPlanItem::slot)
        .def_readonly("name", &rst::RestockPlanItem::name)
        .def_readonly("source", &rst::RestockPlanItem::source)
        .def_readonly("want", &rst::RestockPlanItem::want)
        .def_readonly("current", &rst::RestockPlanItem::current)
        .def("__eq__", [](const rst::RestockPlanItem& a, const rst::RestockPlanItem& b) { return a == b; })
        .def("__repr__", [](const rst::RestockPlanItem& e) {
            return py::str("RestockPlanItem(slot={!r}, name={!r}, source={!r}, want={}, current={})")
                .format(e.slot, e.name, e.source, e.want, e.current);
        });
    m.def("_restock_plan", [](const std::map<std::string, long long>& counts) { return rst::restock_plan(counts); },
          py::arg("counts"));
    m.def("request_grocer_restock", [](py::args needs) {
        std::vector<std::string> words;
        for (py::handle w : needs) words.push_back(py::str(w).cast<std::string>());
        rst::request_grocer_restock(words);
    });
    m.def("repair_item_name", [](std::optional<long long> mode, std::optional<long long> level) {
        return rst::repair_item_name(mode, level);
    }, py::arg("mode") = py::none(), py::arg("level") = py::none());
    m.def("_repair_item", &rst::repair_item);
    m.def("_low_stock_min", [](const std::string& slot, long long dflt) { return rst::low_stock_min(slot, dflt); },
          py::arg("slot"), py::arg("dflt"));
    m.def("reset_restock_state", &rst::reset_restock_state);
    m.def("auto_restock",
          [](py::object take_qty, py::object restock_min, py::object storage_x, py::object storage_y,
             py::object pharmacy_x, py::object pharmacy_y, py::object storage_npc, py::object pharmacy_npc,
             py::object grocer_npc, py::object grocer_x, py::object grocer_y, py::object city_exit_map,
             py::object city_exit_x, py::object city_exit_y, py::object city_exit_dir, py::object scan_first,
             py::object exit_route, py::object npc_map) {
              const rst::RestockArgs a = restock_args(
                  {take_qty, restock_min, storage_x, storage_y, pharmacy_x, pharmacy_y, storage_npc, pharmacy_npc,
                   grocer_npc, grocer_x, grocer_y, city_exit_map, city_exit_x, city_exit_y, city_exit_dir,
                   scan_first, exit_route, npc_map});
              ScopedRelease nogil;  // a whole trip; exit_route takes the lock back for its call
              return rst::auto_restock(a);
          },
          "Run up to restock_max_attempts restock trips; True once supplies are handled. A trip needs the city "
          "map (npc_map, else the setting restock_npc_map) and a way off the farm: city_exit_map (a word of the "
          "farm map's name) with city_exit_x, city_exit_y and city_exit_dir, or exit_route, or neither, and then "
          "it walks to the city by the map atlas. With no way and no city map it refuses and answers False; so "
          "does a start-up scan that counted nothing. Called while the game is being relaunched, it waits for the "
          "game to be back and logged in (at most 10 minutes), then makes the trip.",
          py::arg("take_qty") = py::none(), py::arg("restock_min") = py::none(), py::arg("storage_x") = 68,
          py::arg("storage_y") = 167, py::arg("pharmacy_x") = 45, py::arg("pharmacy_y") = 142,
          py::arg("storage_npc") = py::none(), py::arg("pharmacy_npc") = py::none(),
          py::arg("grocer_npc") = py::none(), py::arg("grocer_x") = py::none(), py::arg("grocer_y") = py::none(),
          py::arg("city_exit_map") = py::none(), py::arg("city_exit_x") = 4, py::arg("city_exit_y") = 25,
          py::arg("city_exit_dir") = "left", py::arg("scan_first") = true, py::arg("exit_route") = py::none(),
          py::arg("npc_map") = py::none());
    m.def("_restock_claim", &rst::restock_claim);
    m.def("_restock_release", &rst::restock_release);

    m.def("hotkey_item_missing", [](std::optional<std::string> n) { return rst::hotkey_item_missing(n.value_or("")); },
          py::arg("name"));
    m.def("hotkey_item_unbound", [](std::optional<std::string> n) { return rst::hotkey_item_unbound(n.value_or("")); },
          py::arg("name"));
    m.def("request_hotkey_rebind", [](const std::string& reason) { rst::request_hotkey_rebind(reason); },
          py::arg("reason") = "");
    m.def("reset_hotkey_state", &rst::reset_hotkey_state);
    // `log` is accepted for the callers that pass the logger; lines go to the logger either way.
    m.def("_announce_unbound_pending", [](py::object) { rst::announce_unbound_pending(); }, py::arg("log") = py::none());
    m.attr("_HOTKEY_ABSENT_PASSES") = rst::HOTKEY_ABSENT_PASSES;

    m.def("assign_potions_to_hotkeys", [] { return corvel::actions::assign_potions_to_hotkeys(); }, release_gil());
    m.def("_pet_is_real", &rst::pet_is_real);

    m.attr("_QUICK_CHECK_FAIL_COOLDOWN") = rst::QUICK_CHECK_FAIL_COOLDOWN;
    m.def("quick_potion_hotkey_check", &rst::quick_potion_hotkey_check, py::arg("force") = false, release_gil());
    m.def("_quick_check_slots", &rst::quick_check_slots);
    m.def("_quick_pet_side_check", &rst::quick_pet_side_check, release_gil());

    add_live(m, {
        {"_grocer_needs", &rst::grocer_needs},
        {"_acquired_this_trip", &rst::acquired_this_trip_all},
        {"_last_restock_failure", [] { return script_time(rst::last_restock_failure()); },
         [](py::handle v) { rst::set_last_restock_failure(internal_time(v.cast<double>())); }},
        {"_last_restock_map", &rst::last_restock_map},
        {"_RESTOCK_COOLDOWN_SEC", [] { return rst::RESTOCK_COOLDOWN_SEC; }},
        {"_restock_combat_paused", &rst::restock_combat_paused,
         [](py::handle v) { rst::set_restock_combat_paused(v.cast<bool>()); }},
        {"_hotkey_absent",
         [] {
             py::dict d;
             for (const auto& [n, c] : rst::hotkey_book().absent) d[py::str(n)] = c;
             return d;
         }},
        {"_hotkey_absent_told", [] { return rst::hotkey_book().absent_told; }},
        {"_hotkey_unbound", [] { return rst::hotkey_book().unbound; }},
        {"_hotkey_assign_retry", &rst::hotkey_assign_retry, [](py::handle v) { rst::set_hotkey_assign_retry(v.cast<bool>()); }},
        {"_hotkey_critical_unbound", [] { return rst::hotkey_book().critical_unbound; }},
        {"_hotkey_critical_names", [] { return rst::hotkey_book().critical_names; }},
        {"_unbound_told_count", [] { return rst::hotkey_book().unbound_told_count; }},
        {"_unbound_told_at", [] { return script_time(rst::hotkey_book().unbound_told_at); }},
        {"_last_hotkey_missing", &rst::last_hotkey_missing},
        {"_quick_check_failed_at", [] { return script_time(rst::quick_check_failed_at()); },
         [](py::handle v) { rst::set_quick_check_failed_at(internal_time(v.cast<double>())); }},
    });

    // The script API's names are these very objects.
    for (const char* name : {"auto_restock", "assign_potions_to_hotkeys", "repair_item_name"}) pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
