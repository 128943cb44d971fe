// corvel.actions, the bag-clearing side: bag load and the full-bag policy with its "overweight"
// handler, the capacity lists, the deposit sweep, the discard pass, the shard broker's tile and the
// auto chest.
#include <pybind11/stl.h>

#include <optional>
#include <set>
#include <string>

#include "binding.h"
#include "live.h"
#include "items/auto_chest.h"
#include "items/bag_load.h"
#include "items/broker.h"
#include "items/capacity.h"
#include "items/deposit.h"
#include "items/discard.h"
#include "items/overweight.h"

namespace py = pybind11;
namespace itm = corvel::items;

namespace corvel::binding {

namespace {

// None, or any iterable of names, as the set the listed sweep compares with.
std::optional<std::set<std::string>> names_or_none(const py::object& names) {
    if (names.is_none()) return std::nullopt;
    std::set<std::string> out;
    for (py::handle n : py::iter(names)) out.insert(py::str(n).cast<std::string>());
    return out;
}

}  // namespace

void bind_items_bag(py::module_& pkg) {
    auto m = submodule(pkg, "actions");

    m.attr("_LOAD_LINE_RE") = itm::LOAD_LINE_PATTERN;
    m.attr("_DEPOSIT_KEEP_RE") = itm::DEPOSIT_KEEP_PATTERN;
    m.attr("_BAG_WARN_AT") = itm::BAG_WARN_AT;
    m.attr("_BAG_SELL_AT_START") = itm::BAG_SELL_AT_START;

    m.def("_note_bag_load", &itm::note_bag_load, py::arg("cur"), py::arg("mx"), release_gil());
    m.def("bag_headroom", &itm::bag_headroom);
    m.def("reset_bag_load_state", &itm::reset_bag_load_state, release_gil());
    m.def("_bag_full_response", &itm::bag_full_response, py::arg("announce") = false, release_gil());
    m.def("_quit_for_full_bag", &itm::quit_for_full_bag, py::arg("announce") = false, release_gil());
    m.def("enable_clearbag", &itm::enable_clearbag, release_gil(),
          "Quit the game (or book a bag-clearing errand) when the game says overweight in the field.");
    m.def("disable_clearbag", &itm::disable_clearbag, release_gil());

    m.def("_normalise_capacity_item_name", [](const py::object& name) {
        return itm::normalise_capacity_item_name(name.is_none() ? std::string() : py::str(name).cast<std::string>());
    }, py::arg("name"));
    m.def("_capacity_lists", [] {
        const itm::CapacityLists lists = itm::capacity_lists();
        return py::make_tuple(lists.storage, lists.discard);
    });
    m.def("_deposit_row_name", [](const py::object& row) {
        return itm::deposit_row_name(row.is_none() ? std::string() : py::str(row).cast<std::string>());
    }, py::arg("text"));
    m.def("_deposit_one_loot", [](const std::string& npc, const py::object& only) {
        const auto names = names_or_none(only);
        ScopedRelease nogil;
        return itm::deposit_one_loot(npc, names);
    }, py::arg("npc_name"), py::arg("only_names") = py::none());
    m.def("_deposit_loot_sweep", [](const std::string& npc, long long max_items, const py::object& only) {
        const auto names = names_or_none(only);
        ScopedRelease nogil;
        return itm::deposit_loot_sweep(npc, max_items, names);
    }, py::arg("npc_name"), py::arg("max_items") = 60, py::arg("only_names") = py::none());
    m.def("_discard_configured_items", &itm::discard_configured_items, py::arg("max_items") = 60, release_gil());

    m.def("_locate_shard_broker", [](const std::string& npc) -> py::object {
        std::optional<corvel::TilePos> t;
        {
            ScopedRelease nogil;
            t = itm::locate_shard_broker(npc);
        }
        if (!t) return py::none();
        return py::make_tuple(t->x, t->y);
    }, py::arg("npc_name"));

    m.def("enable_auto_chest", &itm::enable_auto_chest, release_gil(),
          "Walk to and open every chest the game announces, one at a time.");
    m.def("disable_auto_chest", &itm::disable_auto_chest, release_gil());

    add_live(m, {
        {"_bag_load", [] {
             const itm::BagLoad b = itm::bag_load();
             return py::make_tuple(b.current, b.maximum, script_time(b.time));
         }},
        {"_bag_load_warned", &itm::bag_load_warned},
        {"_bag_start_checked", &itm::bag_start_checked,
         [](py::handle v) { itm::detail::set_bag_start_checked(v.cast<bool>()); }},
        {"_bag_full_since", [] { return script_time(itm::bag_full_since()); }},
        {"_deposit_needed", &itm::deposit_needed,
         [](py::handle v) { itm::set_deposit_needed(v.cast<bool>(), itm::deposit_needed_since()); }},
        {"_deposit_needed_since", [] { return script_time(itm::deposit_needed_since()); },
         [](py::handle v) { itm::set_deposit_needed(itm::deposit_needed(), internal_time(v.cast<double>())); }},
        {"_deposit_failed_at", [] { return script_time(itm::deposit_failed_at()); },
         [](py::handle v) { itm::set_deposit_failed_at(internal_time(v.cast<double>())); }},
        {"_deposit_storage_full", &itm::deposit_storage_full,
         [](py::handle v) { itm::set_deposit_storage_full(v.cast<bool>()); }},
        {"_clearbag_enabled", &itm::clearbag_enabled},
        {"_clearbag_quit_running", &itm::bag_quit_running},
        {"_auto_chest_enabled", &itm::auto_chest_enabled},
        {"_chest_active", &itm::chest_flow_active},
    });

    // The script API's names are these very objects.
    for (const char* name : {"enable_clearbag", "disable_clearbag", "enable_auto_chest", "disable_auto_chest"})
        pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
