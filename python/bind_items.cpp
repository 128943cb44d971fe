// corvel.actions, the item side: the shop holds and carry caps, the storehouse's absent items, and
// shard counting and selling.
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "binding.h"
#include "live.h"
#include "actions/menu_pause_ops.h"
#include "items/bag_guard.h"
#include "items/holds.h"
#include "items/shards.h"

namespace py = pybind11;
namespace itm = corvel::items;

namespace corvel::binding {

namespace {

// Any sequence of names, each turned into text.
std::vector<std::string> texts_of(py::handle names) {
    std::vector<std::string> out;
    for (py::handle n : py::iter(names)) out.push_back(py::str(n).cast<std::string>());
    return out;
}

}  // namespace

void bind_items(py::module_& pkg) {
    auto m = submodule(pkg, "actions");

    m.def("note_grocer_unreachable", &itm::note_grocer_unreachable);
    m.def("note_pharmacy_unreachable", &itm::note_pharmacy_unreachable);
    m.def("note_storage_unreachable", &itm::note_storage_unreachable);
    m.def("grocer_on_hold", &itm::grocer_on_hold);
    m.def("pharmacy_on_hold", &itm::pharmacy_on_hold);
    m.def("storage_on_hold", &itm::storage_on_hold);
    m.def("note_bag_capped", [](py::handle names, const std::string& reason) { itm::note_bag_capped(texts_of(names), reason); },
          py::arg("names"), py::arg("reason") = "room");
    m.def("clear_bag_capped", [](const std::string& why) { itm::clear_bag_capped(why); }, py::arg("why") = "");

    py::list master;
    for (const char* n : itm::SHARD_MASTER_LIST) master.append(n);
    m.attr("SHARD_MASTER_LIST") = master;
    m.def("_sell_shards_config", &itm::sell_shards_config);
    m.def("_hp_ok_for_bag", &itm::hp_ok_for_bag);
    m.def("_count_bag_shards", [](const std::vector<std::string>& names) { return corvel::actions::count_bag_shards(names); },
          py::arg("names"), release_gil());
    // `_log` is accepted for the callers that pass the logger; lines go to the logger either way.
    m.def("_sell_one_batch", [](const std::string& npc, const std::string& name, long long batch, py::object) {
        ScopedRelease nogil;
        return itm::sell_one_batch(npc, name, batch);
    }, py::arg("npc"), py::arg("name"), py::arg("batch"), py::arg("_log") = py::none());
    m.def("sell_shards_to_broker", [](const std::string& reason) { return itm::sell_shards_to_broker(reason); },
          py::arg("reason") = "", release_gil());

    add_live(m, {
        {"_grocer_unreachable_until", [] { return script_time(itm::detail::grocer_hold_until()); }},
        {"_pharmacy_unreachable_until", [] { return script_time(itm::detail::pharmacy_hold_until()); }},
        {"_storage_unreachable_until", [] { return script_time(itm::detail::storage_hold_until()); }},
        {"_bag_capped", &itm::bag_capped_names},
        {"_money_capped", &itm::money_capped_names},
        {"_bag_capped_told", &itm::bag_capped_told},
        {"_sell_to_fund_tried", &itm::sell_to_fund_tried, [](py::handle v) { itm::set_sell_to_fund_tried(v.cast<bool>()); }},
        {"_storage_absent", &itm::storage_absent_names},
    });
}

}  // namespace corvel::binding
