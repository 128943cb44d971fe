// corvel.game_strings: the reference tables of the game's texts.
#include "binding.h"
#include "game_strings/game_strings.h"

namespace py = pybind11;
namespace gs = corvel::game_strings;

namespace corvel::binding {

namespace {

py::dict to_dict(const gs::Table& table) {
    py::dict out;  // insertion order is the table's order
    for (const auto& [k, v] : table) out[py::str(k)] = py::str(v);
    return out;
}

py::list to_list(const std::vector<std::string>& values) {
    py::list out;
    for (const auto& v : values) out.append(py::str(v));
    return out;
}

}  // namespace

void bind_game_strings(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "game_strings", "The game's English texts: patterns, modes, NPC names.");
    m.attr("PATTERNS") = to_dict(gs::patterns());
    m.attr("MODE_VALUES") = to_list(gs::mode_values());
    m.attr("COMBAT_MODE_VALUES") = to_list(gs::combat_mode_values());
    m.attr("NPC_NAMES") = to_dict(gs::npc_names());
}

}  // namespace corvel::binding
