// corvel.actions, the trade commands: the storehouse, the marketplace and the buyers, the gem
// craftsman, the forger and the blacksmith (also on the package).
#include <string>
#include <vector>

#include "binding.h"
#include "items/trade.h"

namespace py = pybind11;
namespace itm = corvel::items;

namespace corvel::binding {

namespace {

// Every positional argument as text.
std::vector<std::string> trade_names_of(const py::args& names) {
    std::vector<std::string> out;
    for (py::handle n : names) out.push_back(py::str(n).cast<std::string>());
    return out;
}

}  // namespace

void bind_items_trade(py::module_& pkg) {
    auto m = submodule(pkg, "actions");

    m.def("take_from_storage", &itm::take_from_storage, py::arg("item_name"), py::arg("qty") = 0, release_gil());
    m.def("deposit_to_storage", &itm::deposit_to_storage, py::arg("item_name"), py::arg("qty") = 0, release_gil());
    m.def("open_market", &itm::open_market, py::arg("category") = itm::MARKET_CATEGORY_ALL, release_gil());
    m.def("sell_collection", &itm::sell_collection, py::arg("npc_type") = "fish", release_gil());
    m.def("master_synth", &itm::master_synth, py::arg("max_level") = 6, release_gil());
    m.def("master_synth_frag", &itm::master_synth_frag, release_gil());
    m.def("master_weapons", &itm::master_weapons, py::arg("target_level") = 5, py::arg("use_boost_rune") = false,
          py::arg("use_protect_rune") = false, release_gil());
    m.def("make_socket", &itm::make_socket, py::arg("item_name") = "", release_gil());
    {
        // Names after *args are keyword-only; the signature line says so for the stub's check.
        py::options own_signature;
        own_signature.disable_function_signatures();
        m.def("search_items", [](const py::args& item_names, const std::string& category) {
            const std::vector<std::string> names = trade_names_of(item_names);
            ScopedRelease nogil;
            itm::search_items(names, category);
        }, py::arg("category") = itm::MARKET_CATEGORY_ALL,
              "search_items(*item_names, category='All goods') -> None\n\n"
              "Open the marketplace's goods list and say whether each item is listed.");
        m.def("sell_fragments", [](const py::args& names) {
            const std::vector<std::string> list = trade_names_of(names);
            ScopedRelease nogil;
            return itm::sell_fragments(list);
        }, "sell_fragments(*names) -> bool\n\nSell every shard pile holding one of the names at the shard market.");
    }

    for (const char* name : {"open_market", "search_items", "sell_collection", "sell_fragments", "master_synth",
                             "master_synth_frag", "master_weapons", "make_socket", "take_from_storage",
                             "deposit_to_storage"})
        pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
