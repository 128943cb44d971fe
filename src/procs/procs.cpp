// Which keys are special: the dedicated settings and the tagged rotation slots, compared by the
// skill-key normal form. Plain functions of the settings, read afresh at every call.
#include "procs/procs.h"

#include "base/text.h"
#include "combat/skills.h"
#include "config/config.h"
#include "config/setting_row.h"

namespace corvel::procs {

namespace {

std::string slot(int n, const char* field) { return "attack_skill_" + std::to_string(n) + "_" + field; }
// A slot key that names no key is no key (and said so once).
std::string normal(std::string_view setting) { return combat::normalize_skill_key(config::get_key(setting, "")); }
std::string slot_tag(int n) { return text::lower(text::strip(config::get(slot(n, "special"), ""))); }
std::string wanted_tag(std::string_view tag) { return text::lower(text::strip(tag)); }

}  // namespace

std::string dedicated(std::string_view tag) {
    const std::string want = wanted_tag(tag);
    for (const auto& d : DEDICATED_KEYS)
        if (want == d.tag) return normal(d.setting);
    return "";
}

// Slot 1 is the plain attack: only the slots after it carry a special tag.
std::string special_for_key(std::string_view key) {
    const std::string k = combat::normalize_skill_key(key);
    if (k.empty()) return "";
    for (const auto& d : DEDICATED_KEYS) {
        const std::string bound = normal(d.setting);
        if (!bound.empty() && bound == k) return d.tag;
    }
    for (int n = 2; n <= config::MAX_ATTACK_SKILLS; ++n) {
        const std::string bound = normal(slot(n, "key"));
        if (!bound.empty() && bound == k) return slot_tag(n);
    }
    return "";
}

std::string configured_special(std::string_view tag) {
    const std::string want = wanted_tag(tag);
    if (std::string d = dedicated(want); !d.empty()) return d;
    for (int n = 2; n <= config::MAX_ATTACK_SKILLS; ++n) {
        if (slot_tag(n) != want) continue;
        if (std::string k = normal(slot(n, "key")); !k.empty()) return k;
    }
    return "";
}

std::set<std::string> configured_names() {
    std::set<std::string> names;
    for (const auto& d : DEDICATED_KEYS)
        if (!normal(d.setting).empty()) names.insert(d.tag);
    for (int n = 2; n <= config::MAX_ATTACK_SKILLS; ++n) {
        const std::string tag = slot_tag(n);
        if (!tag.empty() && !normal(slot(n, "key")).empty()) names.insert(tag);
    }
    return names;
}

std::optional<std::pair<std::string, std::string>> leap_pair() {
    // The global Kidney Strike key goes with the dedicated Leap Gouge only, a slot's own with its slot.
    if (std::string leap = dedicated("leap gouge"); !leap.empty()) return std::pair{leap, normal("kidney_strike_key")};
    for (int n = 2; n <= config::MAX_ATTACK_SKILLS; ++n) {
        if (slot_tag(n) != "leap gouge") continue;
        if (std::string k = normal(slot(n, "key")); !k.empty()) return std::pair{k, normal(slot(n, "kidney_strike_key"))};
    }
    return std::nullopt;
}

}  // namespace corvel::procs
