// The potions' own keys (potion_key.h).
#include "config/potion_key.h"

#include <array>

#include <fmt/format.h>

#include "base/text.h"

namespace corvel::config {

namespace {

struct OwnKey {
    std::string_view setting, key, item_setting, item_default, verb;
};

constexpr std::array<OwnKey, 2> kOwnKeys = {{
    {"heal_key", "1", "heal_item", "Large Red Potion", "healing"},
    {"mp_key", "2", "mp_item", "Large Blue Potion", "drinking"},
}};

}  // namespace

std::string bare_key(std::string_view written) {
    std::string k = text::lower(text::strip(written));
    if (const auto colon = k.rfind(':'); colon != std::string::npos) k = k.substr(colon + 1);  // "tab2:1"
    if (const auto tail = k.find_first_of(" @-"); tail != std::string::npos) k = k.substr(0, tail);  // "1@2"
    return k;
}

bool key_named_elsewhere(std::string_view key, std::string_view setting, const Settings& settings) {
    for (const auto& [name, value] : settings.items()) {
        if (name == setting || name.find("key") == std::string::npos) continue;
        for (const std::string& part : text::split(value, "|"))
            for (const std::string& written : text::split(part, ","))
                if (bare_key(written) == key) return true;
    }
    return false;
}

std::optional<KeyStandIn> potion_key_stand_in(std::string_view setting, const Settings& settings) {
    const std::string name = text::lower(setting);
    for (const OwnKey& own : kOwnKeys) {
        if (own.setting != name) continue;
        if (key_named_elsewhere(own.key, own.setting, settings)) return std::nullopt;
        const std::string* written_item = settings.find(own.item_setting);
        const std::string item = written_item && !text::strip(*written_item).empty() ? text::strip(*written_item)
                                                                                      : std::string(own.item_default);
        return KeyStandIn{std::string(own.key),
                          fmt::format("{} with key {}, the {}'s own key; fix {}", own.verb, own.key, item, own.setting)};
    }
    return std::nullopt;
}

}  // namespace corvel::config
