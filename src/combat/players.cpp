// Player detection: the game marks no entity as a player, so the names are learned from what is heard
// (a player's target line, a character-information line) and seen (a pet's "belongs to" owner).
#include <algorithm>

#include "base/state_resets.h"
#include "combat/combat.h"
#include "combat/state.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "speech/dispatch.h"

namespace corvel::combat {

namespace {

constexpr const char* kPlayerTarget = R"(^\s*([A-Za-z][A-Za-z '\-]{2,20});([^;]{1,24});\s*[\d,]+\s*HP\s*$)";
constexpr const char* kPlayerInfo = R"(^\s*([^;,]{1,24})[;,]\s*\d+\s*;[^;]{2,20};[^;]{1,12};\s*level\s+\d+\s*$)";

const Regex& belongs_to() {
    static const Regex& r = *new Regex(R"(belongs\s+to\s+(.+?)\s*$)", Regex::IGNORECASE);
    return r;
}

const Regex& player_target() {
    static const Regex& r = *new Regex(kPlayerTarget, Regex::IGNORECASE);
    return r;
}

constexpr const char* kHowTarget = "profession-prefixed target line";

std::string player_key(std::string_view name) { return text::lower(text::strip(name)); }

// True when the name was new.
bool add_player(const std::string& key) {
    if (key.empty()) return false;
    CombatState& s = combat_state();
    std::lock_guard g(s.players_mu);
    return s.player_names.insert(key).second;
}

}  // namespace

void note_player(std::string_view name, std::string_view how) {
    const std::string shown = text::strip(name);
    if (!add_player(text::lower(shown))) return;
    logger::log("combat", text::repr(shown) + " is another PLAYER (" + std::string(how) +
                              ") \u2014 it will never be attacked");
}

bool note_player_target_line(std::string_view spoken) {
    auto m = player_target().search(spoken);
    if (!m) return false;
    note_player(m->group(2), kHowTarget);
    return true;
}

void note_entity_names(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        if (n.empty()) continue;
        if (auto m = belongs_to().search(n)) add_player(player_key(m->group(1)));
    }
}

bool is_player_name(std::string_view name) {
    const std::string n = player_key(name);
    if (n.empty()) return false;
    {
        CombatState& s = combat_state();
        std::lock_guard g(s.players_mu);
        if (s.player_names.count(n)) return true;
    }
    const std::string own = player_key(config::get("char_name", ""));
    return !own.empty() && n == own;
}

void reset_player_names() {
    CombatState& s = combat_state();
    std::lock_guard g(s.players_mu);
    s.player_names.clear();
}

std::vector<std::string> player_names() {
    CombatState& s = combat_state();
    std::lock_guard g(s.players_mu);
    return {s.player_names.begin(), s.player_names.end()};
}

void watch_for_players() {
    CombatState& s = combat_state();
    auto drop = [](std::vector<speech::CallbackRef>& refs) {
        for (const speech::CallbackRef& ref : refs) speech::remove_callback(ref);
        refs.clear();
    };
    std::vector<speech::CallbackRef> old;
    {
        std::lock_guard g(s.players_mu);
        old.swap(s.player_handles);
    }
    drop(old);

    speech::CallbackRef target = std::make_shared<speech::Callback>(
        [](const RegexMatch& m) { note_player(m.group(2), kHowTarget); });
    speech::CallbackRef info = std::make_shared<speech::Callback>(
        [](const RegexMatch& m) { note_player(m.group(1), "character info line"); });
    speech::add_handler(speech::compile(kPlayerTarget, Regex::IGNORECASE), target);
    speech::add_handler(speech::compile(kPlayerInfo, Regex::IGNORECASE), info);

    std::vector<speech::CallbackRef> raced;  // a pair another thread installed meanwhile
    {
        std::lock_guard g(s.players_mu);
        raced.swap(s.player_handles);
        s.player_handles = {target, info};
    }
    drop(raced);
}

void set_active_pets(const std::vector<std::string>& pet_names) {
    std::string joined;
    for (size_t i = 0; i < pet_names.size(); ++i) joined += (i ? "|" : "") + pet_names[i];
    config::set("active_pets", joined);
}

CORVEL_STATE_RESETS("combat", reset_player_names, nullptr)

}  // namespace corvel::combat
