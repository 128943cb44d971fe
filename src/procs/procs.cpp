#include "procs/procs.h"

#include <utility>

#include "base/text.h"
#include "config/config.h"

namespace corvel::procs {

std::set<std::string> configured_names() {
    static const std::pair<const char*, const char*> kDedicated[] = {
        {"suppress", "suppress_key"},     {"vengeance", "vengeance_key"},     {"pyroblast", "pyroblast_key"},
        {"leap gouge", "leap_gouge_key"}, {"relentless slash", "relentless_key"},
    };
    std::set<std::string> names;
    for (const auto& [tag, key] : kDedicated)
        if (!text::strip(config::get(key, "")).empty()) names.insert(tag);
    // Slot 1 is the plain attack: only the slots after it carry a special tag.
    for (int n = 2; n <= config::MAX_ATTACK_SKILLS; ++n) {
        const std::string slot = "attack_skill_" + std::to_string(n);
        const std::string tag = text::lower(text::strip(config::get(slot + "_special", "")));
        if (!tag.empty() && !text::strip(config::get(slot + "_key", "")).empty()) names.insert(tag);
    }
    return names;
}

}  // namespace corvel::procs
