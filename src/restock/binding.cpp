#include "restock/binding.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "actions/coordination.h"
#include "actions/bag_tabs.h"
#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "config/setting_row.h"
#include "health/bag_lap.h"
#include "health/bag_lines.h"
#include "health/potion_counts.h"
#include "items/bag_guard.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "restock/hotkey_book.h"
#include "restock/plan.h"
#include "restock/restock.h"
#include "shared_state/abort_pump.h"
#include "shared_state/errands.h"
#include "shops/shops.h"
#include "speak/speak.h"
#include "speech/speech.h"
#include "restock/hotkey_log.h"

namespace corvel::restock {

namespace {

using detail::hlog;
using detail::lowered;
using detail::joined;

// ['a', 'b'], as a list of names reads in the log.
std::string bracketed(const std::vector<std::string>& names) {
    std::vector<std::string> quoted;
    for (const std::string& n : names) quoted.push_back(text::repr(n));
    return "[" + text::join(quoted, ", ") + "]";
}

std::optional<long long> row_count(const std::string& row) {
    if (auto line = health::parse_bag_line(row)) return line->count;
    return std::nullopt;
}

using Table = std::vector<std::pair<std::string, std::string>>;

// The name keeps its first place; a later slot of the same name brings its chord.
void put(Table& t, const std::string& name, const std::string& chord) {
    for (auto& [n, c] : t)
        if (n == name) {
            c = chord;
            return;
        }
    t.emplace_back(name, chord);
}

// One pass's walk over the list.
class Pass {
public:
    // `others`: items the run does not bind. Their rows are still theirs: "pet large red potion" holds
    // "large red potion", and without its own entry a pet pile would take the red chord and count as red.
    Pass(Table items, std::set<std::string> critical, const std::vector<std::string>& others)
        : items_(std::move(items)), critical_(std::move(critical)) {
        for (const auto& [n, c] : items_) {
            remaining_[n] = c;
            order_.push_back(n);
        }
        for (const std::string& n : others)
            if (!n.empty() && !in_items(n) && others_.insert(n).second) order_.push_back(n);
        std::stable_sort(order_.begin(), order_.end(),
                         [](const std::string& a, const std::string& b) { return text::cp_length(a) > text::cp_length(b); });
    }

    void walk() {
        // A heal drinks from the bag's piles while it is open: its count line is told from a row.
        const health::ScanWindow drinks_apart;
        heard_to_ = clock::monotonic();
        for (int lap = 0; lap < 2; ++lap) {
            lap_counts_.clear();
            if (remaining_.empty() || aborted_hurt_) return;
            if (lap == 1 && !prepare_retry_lap()) return;
            run_lap(lap);
        }
    }

    void finish() {
        const long long total = static_cast<long long>(items_.size());
        if (aborted_hurt_) {
            bool urgent = false;
            for (const auto& [n, c] : remaining_) urgent = urgent || critical_.count(n) > 0;
            set_hotkey_assign_retry(urgent);
            hlog(fmt::format("binding pass abandoned early \u2014 bound {}/{} so far; the rest will be bound on the next pass{}",
                             bound_, total, urgent ? "" : " (nothing urgent left)"));
            return;
        }
        if (seen_.empty()) {
            set_hotkey_assign_retry(true);
            hlog("the bag walk never read a single item row (wrong tab, or the list never opened) \u2014 publishing NO "
                 "counts. Unknown is not empty: a zero here would order a city trip for potions that are in the bag. "
                 "Re-armed for the next pass.",
                 "Could not read the bag. Counts unchanged.");
            return;
        }
        publish();
        book_grocer();
        CompletedPass record;
        record.names = names_in_order();
        for (const auto& [n, c] : remaining_) record.remaining.insert(n);
        record.skipped_absent = skipped_absent_;
        record.critical = critical_;
        record.bound = bound_;
        record_completed_pass(record);
    }

    long long bound() const { return bound_; }

private:
    bool prepare_retry_lap() {
        std::set<std::string> known_gone;
        for (const auto& [n, c] : remaining_)
            if (hotkey_item_missing(n)) known_gone.insert(n);
        quietly("hotkey", "last missing names", [&] { set_last_hotkey_missing(known_gone); });
        if (!known_gone.empty()) {
            for (const std::string& n : known_gone) {
                skipped_absent_.insert(n);
                remaining_.erase(n);
            }
            hlog("not walking the bag again for " + joined(known_gone) + " \u2014 already known to be absent");
        }
        if (remaining_.empty()) return false;
        std::vector<std::string> left;
        for (const auto& [n, c] : remaining_) left.push_back(n);
        hlog("retry lap for leftover items: " + bracketed(left));
        return true;
    }

    void run_lap(int lap) {
        lap_ = LapRead{};
        for (int step = 0; step < BIND_LAP_STEPS; ++step) {
            if (lap == 1 && remaining_.empty()) return;
            if (step % 5 == 0 && !items::hp_ok_for_bag()) {
                bail_hurt();
                return;
            }
            if (shared_state::errand_ends()) {
                // A death or a relaunch holds the keys: no "down" goes into the respawn menu or the login walk.
                hlog("death recovery or a game restart started mid-bind -- abandoning the binding pass; it will rerun "
                     "after recovery");
                set_hotkey_assign_retry(true);
                aborted_hurt_ = true;
                return;
            }
            shared_state::check_abort();
            const std::string row = next_row(lap == 0 ? BIND_STEP_SLEEP : BIND_RETRY_STEP_SLEEP);
            if (row.empty()) continue;
            if (came_round(row)) return;
            match(row);
        }
    }

    // What the lap has read: its first row (by its text, or as a pile that drinks shrink) and the
    // piles it counted.
    struct LapRead {
        std::optional<std::string> first_text;
        bool first_is_pile = false;
        health::BagLap piles;
    };

    // The first row the next "down" drew, lower-cased: a line that is neither routine status nor a
    // drink's count line. Every other line heard since the last step (a chord's pause included) is
    // looked at only for drinks, each once.
    std::string next_row(double sleep) {
        for (const speech::Utterance& u : speech::utterances_since(heard_to_)) {
            heard_to_ = u.time;
            note_drink(u);
        }
        actions::RowWalk walk({.key = "down", .sleep = sleep, .is_row = [this](const speech::Utterance& u) {
                                   return !note_drink(u) && !speech::is_pollution(u.text);
                               }});
        const actions::KeyRows heard = walk.press();
        heard_to_ = std::max(heard_to_, heard.read_to);
        return heard.silent() ? std::string() : lowered(heard.first());
    }

    // True for a drink's count line, which then counts against its pile.
    bool note_drink(const speech::Utterance& u) {
        if (!health::taken_as_count_line(u.text, u.time)) return false;
        if (const auto left = health::parse_bag_line(u.text)) follow_drink(*left);
        return true;
    }

    bool came_round(const std::string& row) {
        const auto pile = health::parse_bag_line(row);
        if (pile) health::note_pile_heard(health::classify_potion(pile->name), pile->count, pile->restricted);
        if (!lap_.first_text) {
            lap_.first_text = row;
            lap_.first_is_pile = pile.has_value();
            if (pile) lap_.piles.ends_lap(*pile);
        } else if (lap_.first_is_pile ? pile && lap_.piles.ends_lap(*pile) : row == *lap_.first_text) {
            return true;  // the list came round
        }
        if (pile) lap_.piles.first_read(*pile);
        return false;
    }

    // A drink from a pile this lap counted: the item's total is one less than the lap added up.
    void follow_drink(const health::BagLine& left) {
        if (!lap_.piles.follow_drink(left)) return;
        for (const std::string& name : order_) {  // the name its row was counted for, as match() took it
            if (!text::contains(left.name, name)) continue;
            if (others_.count(name) || remaining_.count(name)) return;
            if (!seen_.count(name)) continue;
            if (lap_counts_[name] > 0) --lap_counts_[name];
            if (seen_[name] > 0) --seen_[name];
            return;
        }
    }

    void bail_hurt() {
        hlog("abandoning the binding pass \u2014 HP dropped below the healing threshold while the bag was open. Fighting "
             "back beats finishing the bind.",
             "Leaving the bag, taking damage.");
        try {
            const std::vector<std::string> released = keyboard::release_all();
            if (!released.empty()) hlog("released held keys on bail: " + bracketed(released));
        } catch (const std::exception&) {
            quiet_error_here("hotkey", "key release on the HP bail");
        }
        set_hotkey_assign_retry(true);
        aborted_hurt_ = true;
    }

    void count_pile(const std::string& name, long long count) {
        const long long lap = lap_counts_[name] += count;
        long long& seen = seen_[name];
        seen = std::max(seen, lap);
    }

    void match(const std::string& row) {
        for (const std::string& name : order_) {
            if (others_.count(name)) {
                if (text::contains(row, name)) return;  // another item's row: neither bound nor counted
                continue;
            }
            const bool bound_before = seen_.count(name) && !remaining_.count(name);
            if (bound_before) {
                if (!text::contains(row, name)) continue;
                if (auto c = row_count(row)) {
                    count_pile(name, *c);
                    logger::log_every("hotkey",
                                      fmt::format("{}: a second pile of {} \u2014 counting {} in total", name, *c,
                                                  seen_[name]),
                                      "hotkey.pile." + name, 120.0);
                }
                return;
            }
            const auto it = remaining_.find(name);
            if (it == remaining_.end() || !text::contains(row, name)) continue;
            const std::string chord = it->second;
            if (shared_state::errand_ends()) return;  // the lap's next step says so and abandons the pass
            remaining_.erase(it);
            hlog(fmt::format("binding '{}' -> {}", name, chord));
            keyboard::keypress(chord);
            clock::sleep(BIND_CHORD_SLEEP);
            ++bound_;
            if (auto c = row_count(row)) count_pile(name, *c);
            return;
        }
    }

    std::vector<std::string> names_in_order() const {
        std::vector<std::string> out;
        for (const auto& [n, c] : items_) out.push_back(n);
        return out;
    }
    bool in_items(const std::string& name) const {
        return std::any_of(items_.begin(), items_.end(), [&](const auto& e) { return e.first == name; });
    }

    // The known count of a slot's item: its total, or 0 when it was looked for and not found.
    std::optional<long long> known_count(const std::string& name) const {
        if (name.empty()) return std::nullopt;
        if (const auto it = seen_.find(name); it != seen_.end()) return it->second;
        if (in_items(name) && remaining_.count(name)) return 0;
        return std::nullopt;
    }

    void publish() {
        try {
            health::BagItemCounts counts;
            const std::pair<const char*, std::string> slots[] = {
                {"hp", lowered(config::get("heal_item", "Large Red Potion"))},
                {"mp", lowered(config::get("mp_item", "Large Blue Potion"))},
                {"pet_hp", lowered(config::get("pet_heal_item", "Pet Large Red Potion"))},
                {"pet_mp", lowered(config::get("pet_mp_item", "Pet Large Blue Potion"))},
                {"rice_roll", lowered(config::get("rice_roll_name", "Pet Rice Roll"))},
                {"repair", lowered(repair_item())},
            };
            for (const auto& [slot, name] : slots)
                if (auto c = known_count(name)) counts[slot] = *c;
            if (!text::strip(config::get("emergency_heal_key", "")).empty())
                if (auto c = known_count(lowered(config::get("emergency_heal_item", "Plasma")))) counts["plasma"] = *c;
            if (health::note_bag_counts(counts)) {
                std::vector<std::string> pairs;
                for (const auto& [k, v] : counts) pairs.push_back(fmt::format("{}={}", k, v));
                hlog("counts read while binding: " + text::join(pairs, ", ") + " \u2014 no separate bag scan needed");
            }
        } catch (const std::exception& e) {
            hlog(fmt::format("could not publish the counts read while binding ({}) \u2014 a bag scan will be needed",
                             e.what()));
        }
    }

    void book_grocer() {
        const std::string rice = lowered(config::get("rice_roll_name", "Pet Rice Roll"));
        std::string repair_name;
        try {
            if (repair_in_use()) repair_name = repair_item();
            const std::string repair = lowered(repair_name);
            if (const auto it = seen_.find(rice); it != seen_.end() && pet_is_real() &&
                                                  it->second < low_stock_min("rice_roll", 5)) {
                hlog(fmt::format("rice roll TOTAL {} < min; requesting grocer rolls", it->second));
                request_grocer_restock({"rolls"});
            }
            if (const auto it = seen_.find(repair); !repair.empty() && it != seen_.end() &&
                                                    it->second < low_stock_min("repair", 1)) {
                hlog(fmt::format("{} TOTAL {} < min; requesting grocer pliers", repair_name, it->second));
                request_grocer_restock({"pliers"});
            }
        } catch (const std::exception&) {
            quiet_error_here("hotkey", "low totals");
        }
        if (remaining_.count(rice) && pet_is_real()) {
            hlog("rice roll not in bag (0 left); requesting grocer rolls");
            request_grocer_restock({"rolls"});
        }
        if (!repair_name.empty() && remaining_.count(lowered(repair_name))) {
            hlog(fmt::format("{} not in bag (0 left); requesting grocer pliers", repair_name));
            request_grocer_restock({"pliers"});
        }
    }

    Table items_;
    std::set<std::string> others_;
    std::set<std::string> critical_;
    std::map<std::string, std::string> remaining_;
    std::vector<std::string> order_;
    std::set<std::string> skipped_absent_;
    std::map<std::string, long long> seen_, lap_counts_;
    long long bound_ = 0;
    bool aborted_hurt_ = false;
    LapRead lap_;
    double heard_to_ = 0.0;  // the lines up to here were looked at for drinks
};

// Removes every name that shares its chord with another, and says so once per chord.
void drop_duplicate_chords(Table& items) {
    std::map<std::string, std::set<std::string>> by_chord;
    for (const auto& [n, c] : items) by_chord[c].insert(n);
    std::set<std::string> dropped;
    for (const auto& [chord, names] : by_chord) {
        if (names.size() < 2) continue;
        const std::string slot = chord.substr(chord.rfind('+') + 1);
        const std::string list = joined(names);
        hlog(fmt::format("CONFIG ERROR: {} are all set to hotkey {}. The game keeps ONE item per slot, so binding them "
                         "in turn leaves only the last one and every press for the others uses the wrong item. Not "
                         "binding any of them \u2014 give each its own number in config (heal_key, mp_key, pet_heal_key, "
                         "pet_mp_key, pet_food_key, repair_key).",
                         list, slot),
             fmt::format("Configuration error. {} share hotkey {}. Give each item its own number.", list, slot));
        dropped.insert(names.begin(), names.end());
    }
    std::erase_if(items, [&](const auto& e) { return dropped.count(e.first) > 0; });
}

std::set<std::string> critical_names() {
    std::set<std::string> out;
    for (const char* key : {"heal_item", "mp_item"}) {
        const std::string fallback = std::string(key) == "heal_item" ? "Large Red Potion" : "Large Blue Potion";
        if (std::string n = lowered(config::get(key, fallback)); !n.empty()) out.insert(n);
    }
    if (!text::strip(config::get("emergency_heal_key", "")).empty())
        if (std::string n = lowered(config::get("emergency_heal_item", "Plasma")); !n.empty()) out.insert(n);
    return out;
}

// The standard items a run leaves out of its table (no pet, no repair mode), lower-cased.
std::vector<std::string> unbound_item_names() {
    std::vector<std::string> out;
    if (!pet_is_real()) {
        out.push_back(lowered(config::get("pet_heal_item", "Pet Large Red Potion")));
        out.push_back(lowered(config::get("pet_mp_item", "Pet Large Blue Potion")));
        out.push_back(lowered(config::get("rice_roll_name", "Pet Rice Roll")));
    }
    if (!repair_in_use()) out.push_back(lowered(repair_item()));
    return out;
}

}  // namespace

Table hotkey_item_table() {
    struct Slot {
        const char* name_setting;
        std::string name;
        const char* key_setting;
        const char* key_default;
    };
    // Only what the run uses: without a pet no pet potion or food, without a repair mode no repair tool
    // (the tool's name falls back to "Large Plier", which a run without repair never carries).
    std::vector<Slot> standard;
    if (pet_is_real()) {
        standard.push_back({"pet_heal_item", config::get("pet_heal_item", "Pet Large Red Potion"), "pet_heal_key", "3"});
        standard.push_back({"pet_mp_item", config::get("pet_mp_item", "Pet Large Blue Potion"), "pet_mp_key", "4"});
    }
    standard.push_back({"mp_item", config::get("mp_item", "Large Blue Potion"), "mp_key", "2"});
    if (pet_is_real())
        standard.push_back({"rice_roll_name", config::get("rice_roll_name", "Pet Rice Roll"), "pet_food_key", "5"});
    if (repair_in_use()) standard.push_back({"repair_item", repair_item(), "repair_key", "6"});
    if (!config::get_bool("healer", false))
        standard.push_back({"heal_item", config::get("heal_item", "Large Red Potion"), "heal_key", "1"});

    Table items;
    std::vector<std::string> blank;
    for (const Slot& s : standard) {
        const std::string name = lowered(s.name);
        // As the health loop presses it: a key setting that names no key is its potion's own key, or none.
        const std::string key = text::strip(config::get_key(s.key_setting, s.key_default));
        // A blank name is contained in every row and a blank key makes a chord with no key: either
        // would bind or count the wrong item.
        if (name.empty()) blank.push_back(s.name_setting);
        if (key.empty()) blank.push_back(s.key_setting);
        if (name.empty() || key.empty()) continue;
        put(items, name, "lctrl+lalt+" + key);
    }
    for (const auto& [name_setting, name_default, key_setting] :
         {std::tuple{"hearthstone_item", "Hearthstone", "hearthstone_key"},
          std::tuple{"emergency_heal_item", "Plasma", "emergency_heal_key"}}) {
        const std::string key = text::strip(config::get(key_setting, ""));
        const std::string name = lowered(config::get(name_setting, name_default));
        if (!key.empty() && !name.empty()) put(items, name, "lctrl+lalt+" + key);
    }
    if (!blank.empty())
        hlog("leaving " + text::join(blank, ", ") +
             " out of the binding pass: a blank item name would match every bag row and a blank key makes a chord "
             "with no key \u2014 give each item a name and its own number in config");
    return items;
}

bool pet_is_real() {
    try {
        return config::get_bool("enable_pet", false) && !text::strip(config::get("pet_name", "")).empty();
    } catch (const std::exception&) {
        quiet_error_here("hotkey", "pet settings");
        return true;
    }
}

long long assign_potions_to_hotkeys_unpaused() {
    const shared_state::ErrandToken errand;  // its keys end at a death or a relaunch, whoever called it
    Table items = hotkey_item_table();
    drop_duplicate_chords(items);
    Pass pass(items, critical_names(), unbound_item_names());
    if (!items::hp_ok_for_bag()) {
        hlog("not opening the bag now \u2014 the character is below the healing threshold and a binding pass takes over "
             "a minute with mobs attacking. Retrying once it is safe.");
        set_hotkey_assign_retry(true);
        return 0;
    }
    if (shared_state::errand_ends()) {
        hlog("not opening the bag now \u2014 the character died or the game is being restarted; the binding pass "
             "reruns once it is back");
        set_hotkey_assign_retry(true);
        return 0;
    }
    speak::speak("Assigning items to hotkeys.");
    const std::string subcategory = text::strip(config::get("hotkey_assign_subcategory", "All items"));
    if (items::refuse_if_no_world("the hotkey binding pass")) return 0;
    if (!actions::nav_to_items_tab_hook()(4.0) || !shops::nav_to_subcategory(subcategory)) {
        hlog(fmt::format("Could not reach '{}' category; aborting hotkey assign.", subcategory),
             fmt::format("Could not find the {} category.", subcategory));
        set_hotkey_assign_retry(true);
        return 0;
    }
    pass.walk();
    pass.finish();
    return pass.bound();
}

}  // namespace corvel::restock
