// Bag-row parsing, supply classification and the count entry points (bag_lines.h).
#include "health/bag_lines.h"

#include <algorithm>
#include <mutex>

#include "health/hooks.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "health/state_internal.h"
#include "shared_state/shared_state.h"

namespace corvel::health {

namespace {

const Regex& count_first() {
    static const Regex& re = *new Regex(R"(^\s*(\d+)\s+(.+?)(?:\s*\(restricted\))?\s*$)", Regex::IGNORECASE);
    return re;
}
const Regex& name_first() {
    static const Regex& re = *new Regex(R"(^\s*(.+?)\s*:\s*(\d+)(?:\s*\(restricted\))?\s*$)", Regex::IGNORECASE);
    return re;
}
const Regex& restricted_mark() {
    static const Regex& re = *new Regex(R"(\(restricted\))", Regex::IGNORECASE);
    return re;
}

// The first slot, longest name first (ties keep their order), whose lower-cased name occurs in name.
std::string first_contained(SlotNames names, std::string_view name_lower) {
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    for (const auto& [slot, name] : names)
        if (!name.empty() && text::contains(name_lower, text::lower(name))) return slot;
    return {};
}

long long* stored_count(detail::State& s, std::string_view slot) {
    if (slot == "hp") return &s.hp_potions_available;
    if (slot == "mp") return &s.mp_potions_available;
    if (slot == "pet_hp") return &s.pet_hp_potions_available;
    if (slot == "pet_mp") return &s.pet_mp_potions_available;
    if (slot == "rice_roll") return &s.rice_roll_available;
    if (slot == "repair") return &s.repair_available;
    if (slot == "plasma") return &s.plasma_available;
    return nullptr;
}

constexpr const char* kSlots[] = {"hp", "mp", "pet_hp", "pet_mp", "rice_roll", "repair", "plasma"};

}  // namespace

std::optional<BagLine> parse_bag_line(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const bool restricted = restricted_mark().search(text).has_value();
    // A count followed by blanks alone names nothing.
    const auto row = [&](const std::string& name, const std::string& digits) -> std::optional<BagLine> {
        std::string n = text::lower(text::strip(name));
        const auto count = text::parse_int(digits);
        if (n.empty() || !count || *count > MAX_ITEM_COUNT) return std::nullopt;  // no bag holds that many
        return BagLine{std::move(n), *count, restricted};
    };
    if (auto m = count_first().match(text))
        if (auto r = row(m->group(2), m->group(1))) return r;
    if (auto m = name_first().match(text)) return row(m->group(1), m->group(2));
    return std::nullopt;
}

std::string classify_potion(std::string_view name_lower) { return first_contained(potion_names(), name_lower); }

SlotNames restock_extra_names() {
    SlotNames out;
    out.emplace_back("rice_roll", text::strip(config::get("rice_roll_name", "Pet Rice Roll")));
    if (!text::strip(config::get("emergency_heal_key", "")).empty())
        out.emplace_back("plasma", text::strip(config::get("emergency_heal_item", "Plasma")));
    std::string repair;
    try {
        repair = text::strip(repair_item_hook()());
    } catch (const std::exception&) {
        quiet_error_here("health", "repair item name");  // the raw setting stands in
        repair = text::strip(config::get("repair_item", ""));
    }
    out.emplace_back("repair", repair);
    std::erase_if(out, [](const auto& e) { return e.second.empty() || text::lower(e.second) == "auto"; });
    return out;
}

std::string classify_bag_item(std::string_view name_lower) {
    if (std::string slot = classify_potion(name_lower); !slot.empty()) return slot;
    return first_contained(restock_extra_names(), name_lower);
}

bool note_bag_counts(const BagItemCounts& counts) {
    if (counts.empty()) return false;
    auto& s = detail::state();
    std::lock_guard g(shared_state::info_lock);
    for (const char* slot : kSlots) {
        const auto it = counts.find(slot);
        if (it == counts.end()) continue;
        *stored_count(s, slot) = it->second;
        if (it->first == "hp") s.hp_last_announced = it->second;
        if (it->first == "mp") s.mp_last_announced = it->second;
    }
    return true;
}

void add_potion_counts(const PotionCredit& b) {
    auto& s = detail::state();
    const std::pair<const char*, long long> credits[] = {{"hp", b.hp},         {"mp", b.mp},         {"pet_hp", b.pet_hp},
                                                         {"pet_mp", b.pet_mp}, {"rice_roll", b.rice_roll},
                                                         {"repair", b.repair}, {"plasma", b.plasma}};
    std::lock_guard g(shared_state::info_lock);
    for (const auto& [slot, qty] : credits) {
        long long* c = stored_count(s, slot);
        if (*c >= 0) *c += qty;
    }
    // Otherwise the purchase would read as negative consumption at the next count line.
    if (s.hp_last_announced >= 0 && b.hp != 0) s.hp_last_announced += b.hp;
    if (s.mp_last_announced >= 0 && b.mp != 0) s.mp_last_announced += b.mp;
}

RestockExtraCounts get_restock_extra_counts() {
    auto& s = detail::state();
    std::lock_guard g(shared_state::info_lock);
    return {s.rice_roll_available, s.repair_available, s.plasma_available};
}

}  // namespace corvel::health
