// Opening the game window, the class helpers, the character panel and the game-options check, on the
// package itself.
#include <optional>
#include <set>
#include <string>

#include <pybind11/stl.h>

#include "binding.h"
#include "package/char_panel.h"
#include "package/game_window.h"
#include "package/options_check.h"

namespace py = pybind11;
namespace pk = corvel::package;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

py::dict char_info_dict(const pk::CharInfo& c) {
    py::dict d;
    if (c.name) {
        d["name"] = *c.name;
        d["id"] = *c.id;
        d["class"] = *c.cls;
        d["gender"] = *c.gender;
        d["level"] = *c.level;
        d["xp_needed"] = *c.xp_needed;
        d["merit"] = *c.merit;
    }
    if (c.load_current) {
        d["load_current"] = *c.load_current;
        d["load_max"] = *c.load_max;
    }
    return d;
}

std::string text_or_empty(const std::optional<std::string>& s) { return s.value_or(""); }

}  // namespace

void bind_package_window(py::module_& pkg) {
    pkg.def("open_game_window", &pk::open_game_window, py::arg("check_attack_mode") = true, release_gil());
    pkg.def("get_char_name", &pk::get_char_name, release_gil());
    pkg.def("get_char_info", [] {
        pk::CharInfo info;
        {
            corvel::binding::ScopedRelease nogil;
            info = pk::get_char_info();
        }
        return char_info_dict(info);
    });
    pkg.def("_norm_class", [](const std::optional<std::string>& name) { return pk::norm_class(text_or_empty(name)); },
            py::arg("name"));
    pkg.def("_character_type", &pk::character_type);
    pkg.def("_ensure_follow_attack_hotkey_mode", &pk::ensure_follow_attack_hotkey_mode, release_gil());
    pkg.def("_f1_selected_state",
            [](const std::optional<std::string>& line) { return pk::f1_selected_state(text_or_empty(line)); },
            py::arg("line"));
    pkg.def("_norm_f1_line", [](const std::optional<std::string>& line) { return pk::norm_f1_line(text_or_empty(line)); },
            py::arg("line"));
    const std::pair<const char*, pk::F1LineMatcher> matchers[] = {
        {"_is_read_quantity_line", &pk::is_read_quantity_line},
        {"_is_follow_attack_swap_line", &pk::is_follow_attack_swap_line},
        {"_is_auto_lock_attack_skill_line", &pk::is_auto_lock_attack_skill_line},
        {"_is_nvda_main_voice_line", &pk::is_nvda_main_voice_line},
        {"_is_nvda_secondary_voice_line", &pk::is_nvda_secondary_voice_line},
        {"_is_read_damage_dealt_line", &pk::is_read_damage_dealt_line},
        {"_is_read_damage_taken_line", &pk::is_read_damage_taken_line},
    };
    for (const auto& [name, fn] : matchers)
        pkg.def(name, [fn = fn](const std::optional<std::string>& line) { return fn(text_or_empty(line)); },
                py::arg("line"));
    py::dict table;
    for (const auto& [tag, owners] : pk::special_classes()) table[py::str(tag)] = py::cast(owners);
    pkg.attr("_SPECIAL_CLASSES") = table;
}

}  // namespace corvel::binding
