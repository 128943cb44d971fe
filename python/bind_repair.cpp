// corvel.actions, the repair side: the switch, the names and flags the flows share, the worker with
// its back-off, the two menu methods, the wear walk and the broken-item gates.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "repair/broken.h"
#include "repair/methods.h"
#include "repair/names.h"
#include "repair/repair.h"
#include "repair/wear.h"
#include "repair/worker.h"

namespace py = pybind11;
namespace rpr = corvel::repair;
using corvel::binding::release_gil;

namespace corvel::binding {

void bind_repair(py::module_& pkg) {
    auto m = submodule(pkg, "actions");
    m.def("enable_repair", &rpr::enable_repair, py::arg("mode") = 1);
    m.def("disable_repair", &rpr::disable_repair);
    m.def("_norm_repair_name", [](const std::optional<std::string>& s) { return rpr::norm_repair_name(s.value_or("")); },
          py::arg("s"));
    m.def("_looks_like_item_name", &rpr::looks_like_item_name, py::arg("text"));
    m.def("_repair_should_skip", &rpr::repair_should_skip, py::arg("name_norm"));
    m.def("_repair_record_result", &rpr::repair_record_result, py::arg("name_norm"), py::arg("ok"));
    m.def("_do_repair", &rpr::do_repair, py::arg("repair_key"), py::arg("mode"), py::arg("item_name"), release_gil());
    m.def("_repair_method_1", &rpr::repair_method_1, release_gil());
    m.def("_repair_method_2",
          [](const std::string& item, std::optional<double> opened_at) {
              if (opened_at) opened_at = internal_time(*opened_at);
              return rpr::repair_method_2(item, opened_at);
          },
          py::arg("item_name"), py::arg("opened_at") = py::none(), release_gil());
    m.def("_note_repair_result", &rpr::note_repair_result, py::arg("ok"));
    m.def("nav_to_equipment_tab", &rpr::nav_to_equipment_tab, py::arg("timeout") = rpr::EQUIPMENT_TAB_TIMEOUT,
          release_gil());
    m.def("_wear_from_bag", &rpr::wear_from_bag, py::arg("item_name"), release_gil());
    m.def("_recover_broken_item", &rpr::recover_broken_item, py::arg("item_name"), py::arg("repair_key"), release_gil());

    m.attr("_REPAIR_FAIL_LIMIT") = rpr::REPAIR_FAIL_LIMIT;
    m.attr("_REPAIR_BACKOFF_SEC") = rpr::REPAIR_BACKOFF_SEC;
    m.attr("_BROKEN_RETRY_SEC") = rpr::BROKEN_RETRY_SEC;
    m.attr("_BROKEN_MAX_ATTEMPTS") = rpr::BROKEN_MAX_ATTEMPTS;
    m.attr("_BROKEN_LONG_BACKOFF") = rpr::BROKEN_LONG_BACKOFF;
    m.attr("_repair_running") = py::cast(&rpr::repair_running(), py::return_value_policy::reference);

    add_live(m, {
        {"_repair_enabled", &rpr::repair_enabled},
        {"_repair_mode", &rpr::repair_mode},
        {"_repair_fail_count", &rpr::repair_fail_count},
        {"_repair_ignore_items", [] { return *rpr::repair_ignore_items(); }},
        {"_repair_aliases",
         [] {
             py::dict d;
             for (const auto& a : *rpr::repair_aliases()) d[py::str(a.word)] = a.alias;
             return d;
         }},
        {"_repair_handler_ref", [] { return speech_pattern_object(rpr::damage_handler()); }},
    });

    // The script API's names are these very objects.
    for (const char* name : {"enable_repair", "disable_repair"}) pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
