#include "restock/quick_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>

#include "actions/coordination.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "config/setting_row.h"
#include "health/pets.h"
#include "health/potion_counts.h"
#include "health/potion_gate.h"
#include "health/readings.h"
#include "items/bag_guard.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "restock/hotkey_book.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "speech/speech.h"

namespace corvel::restock {

namespace {

constexpr double kFullReadingAge = 10.0;  // a reading of the pool older than this tells nothing of it now

std::atomic<double>& failed_at() {
    static std::atomic<double>& t = *new std::atomic<double>(0.0);
    return t;
}

void rlog(const std::string& message) {
    quietly("restock", "quick check line", [&] { logger::log("restock", message); });
}

struct Heard {
    long long count = 0;
    bool restricted = false;
};

long long slot_count(const health::PotionCounts& c, const std::string& slot) {
    if (slot == "hp") return c.hp;
    if (slot == "mp") return c.mp;
    if (slot == "pet_hp") return c.pet_hp;
    if (slot == "pet_mp") return c.pet_mp;
    return -1;
}

// Releases the walk pause on the way out unless another flow claimed it meanwhile.
struct NavPauseRelease {
    long long gen;
    ~NavPauseRelease() {
        if (actions::nav_pause_gen() == gen) actions::set_nav_paused(false);
    }
};

// A silent key is explained by a full resource only with a usable count on record.
bool silence_acceptable(const health::PotionCounts& counts, const std::set<std::string>& missing,
                        const std::string& slot, const std::string& name) {
    return slot_count(counts, slot) > 0 && !missing.count(name);
}

// One cooldown covers a potion family whichever key drinks it, and the game ignores a press while
// it runs. Waits out at most the lock standing now, so a drink made meanwhile cannot stretch it.
void wait_for_potion_gate(const std::string& slot) {
    const double end = clock::monotonic() + health::potion_cd_left(slot);
    while (!health::potion_ready(slot) && clock::monotonic() < end) {
        shared_state::check_abort();
        clock::sleep(std::min(QUICK_CHECK_POLL, end - clock::monotonic()));
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> quick_check_slots() {
    std::vector<std::pair<std::string, std::string>> out;
    // A slot with no key at all (a blank setting, or one that names no key and has no stand-in) is
    // one the health loop never presses either, as the start said: there is nothing to check, and
    // pressing "" would end the whole check on its first slot.
    const auto add = [&out](const char* slot, std::string key) {
        if (!text::strip(key).empty()) out.emplace_back(slot, std::move(key));
    };
    // The keys the health loop presses: a potion key that names no key is its potion's own key, or none.
    if (!config::get_bool("healer", false)) add("hp", config::get_key("heal_key", "1"));
    add("mp", config::get_key("mp_key", "2"));
    if (config::get_bool("enable_pet", false) && !text::strip(config::get("pet_name", "")).empty()) {
        add("pet_hp", config::get_key("pet_heal_key", "3"));
        add("pet_mp", config::get_key("pet_mp_key", "4"));
    }
    return out;
}

double quick_check_failed_at() { return failed_at().load(); }
void set_quick_check_failed_at(double t) { failed_at().store(t); }

bool quick_potion_hotkey_check(bool force) {
    if (!force) {
        const double f = failed_at().load();
        if (f > 0.0 && clock::monotonic() - f < QUICK_CHECK_FAIL_COOLDOWN) return false;
    }
    if (items::refuse_if_no_world("the quick potion check")) return false;

    std::map<std::string, std::string> names;
    for (const auto& [slot, name] : health::potion_names()) names[slot] = text::lower(name);
    const Regex reply(health::potion_announce_regex() + QUICK_CHECK_RESTRICTED_SUFFIX, Regex::IGNORECASE);
    const auto slots = quick_check_slots();
    std::map<std::string, Heard> heard;
    const health::PotionCounts before = health::get_potion_counts();
    const std::set<std::string> missing_before = last_hotkey_missing();
    {
        auto pause = shared_state::background_paused();
        actions::claim_nav_pause();
        NavPauseRelease release{actions::nav_pause_gen()};
        auto quiet = health::suppress_potion_announce();
        for (const auto& [slot, key] : slots) {
            // A press inside the family's cooldown would stay silent: wait for it unless that
            // silence is accepted anyway.
            if (!health::potion_ready(slot) && !silence_acceptable(before, missing_before, slot, names[slot]))
                wait_for_potion_gate(slot);
            const double checkpoint = clock::monotonic();
            keyboard::keypress(key);
            health::count_potion_press(slot);
            const double end = clock::monotonic() + QUICK_CHECK_LISTEN;
            while (clock::monotonic() < end && !heard.count(slot)) {
                for (const speech::Utterance& u : speech::utterances_since(checkpoint)) {
                    const std::string line = text::strip(u.text);
                    if (line.empty()) continue;
                    const auto m = reply.search(line);
                    if (!m || text::lower(text::strip(m->group(2))) != names[slot]) continue;
                    const auto count = text::parse_int(m->group(1));
                    if (!count) continue;
                    heard[slot] = {*count, text::contains(text::lower(line), "restricted")};
                    health::note_potion_used(slot);  // the game drank it: its family is locked now
                    break;
                }
                clock::sleep(QUICK_CHECK_POLL);
            }
            clock::sleep(QUICK_CHECK_SLOT_GAP);
        }
    }

    bool ok = true;
    const health::PotionCounts counts = health::get_potion_counts();
    const std::set<std::string> missing = last_hotkey_missing();
    for (const auto& [slot, key] : slots) {
        if (const auto it = heard.find(slot); it != heard.end()) {
            const long long usable =
                health::update_potion_count_from_hotkey(slot, it->second.count, it->second.restricted);
            rlog(fmt::format("quick check: {} = {} usable ({})", slot, usable,
                             it->second.restricted ? "restricted pile" : "unrestricted"));
        } else if (silence_acceptable(counts, missing, slot, names[slot])) {
            const long long c = slot_count(counts, slot);
            rlog(fmt::format("quick check: {} silent but the counter says {} \u2014 accepted (a full resource answers "
                             "nothing)",
                             slot, c));
        } else if (health::pool_reads_full(slot, kFullReadingAge)) {
            // The game says nothing for a potion key at a full pool: the silence tells no broken key.
            rlog(fmt::format("quick check: {} silent at full {} \u2014 accepted (a full resource answers nothing); its "
                             "count is read at its next drink",
                             slot, slot == "hp" ? "HP" : "MP"));
        } else {
            ok = false;
            rlog(fmt::format("quick check: NO reply for {} and no usable count on record", slot));
        }
    }
    quick_pet_side_check();
    if (ok) {
        failed_at().store(0.0);
        return true;
    }
    failed_at().store(clock::monotonic());
    speak::speak("Potion hotkey verification failed.");
    return false;
}

void quick_pet_side_check() {
    try {
        const std::string pet = text::strip(config::get("pet_name", ""));
        if (!config::get_bool("enable_pet", false) || pet.empty() || !config::get_bool("quick_check_summon_pet", true))
            return;
        std::optional<long long> php;
        try {
            php = health::pet_hp_from_memory();
        } catch (const std::exception&) {
            php.reset();  // an unreadable snapshot is no reading
        }
        if (!php || *php > 0) return;
        quietly("pet", "quick check pet line", [] {
            logger::log("pet", "quick check: pet reads 0 HP \u2014 summoning",
                        {.also_speak = true, .speak_text = "Pet is not active. Summoning."});
        });
        // Single flight with health's own re-summon: nothing starts while one is in flight.
        health::start_pet_activate("corvel-quickcheck-pet", pet);
    } catch (const std::exception&) {
        quiet_error_here("pet", "quick check pet side check");
    }
}

CORVEL_STATE_RESETS("restock", nullptr, [] { set_quick_check_failed_at(0.0); })

}  // namespace corvel::restock
