// The potion count line, its stack accounting and the read-only getters (potion_counts.h).
#include "health/potion_counts.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "health/bag_lines.h"
#include "health/potion_gate.h"
#include "health/state_internal.h"
#include "shared_state/shared_state.h"

namespace corvel::health {

namespace {

bool is_potion_slot(std::string_view slot) {
    return slot == "hp" || slot == "mp" || slot == "pet_hp" || slot == "pet_mp";
}

long long* count_of(detail::State& s, std::string_view slot) {
    if (slot == "hp") return &s.hp_potions_available;
    if (slot == "mp") return &s.mp_potions_available;
    if (slot == "pet_hp") return &s.pet_hp_potions_available;
    if (slot == "pet_mp") return &s.pet_mp_potions_available;
    return nullptr;
}

struct Ledger {
    long long* baseline;
    long long* tally;
};
Ledger ledger_of(detail::State& s, std::string_view slot) {
    if (slot == "hp") return {&s.hp_last_announced, &s.hp_potions_consumed};
    if (slot == "mp") return {&s.mp_last_announced, &s.mp_potions_consumed};
    if (slot == "pet_hp") return {&s.pet_hp_last_announced, &s.pet_hp_potions_consumed};
    return {&s.pet_mp_last_announced, &s.pet_mp_potions_consumed};
}

// The game speaks only the restricted stack the hotkey holds; the unrestricted stack is still in the
// bag, so it is remembered from the last unrestricted line and added back. Holding info_lock.
long long stack_total(detail::State& s, std::string_view slot, long long count, bool restricted) {
    if (!is_potion_slot(slot)) return count;
    auto& extra = s.potion_unrestricted_extra[std::string(slot)];
    if (restricted) return count + extra;
    extra = count;
    return count;
}

// Holding info_lock. A drink's line replaces the pile it was drunk from (one above it).
void remember_pile(detail::State& s, const std::string& slot, bool restricted, long long count, bool drunk_from) {
    constexpr std::size_t kPilesKept = 8;
    auto& piles = s.heard_pile_counts[{slot, restricted}];
    const auto drop = [&](long long c) {
        if (const auto it = std::find(piles.begin(), piles.end(), c); it != piles.end()) piles.erase(it);
    };
    if (drunk_from) drop(count + 1);
    drop(count);
    piles.push_front(count);
    if (piles.size() > kPilesKept) piles.pop_back();
}

// What a count line says: its potion slot, its count and whether it names the restricted pile.
struct CountLine {
    std::string slot;
    long long count = 0;
    bool restricted = false;
};
std::optional<CountLine> read_count_line(const RegexMatch& m) {
    const auto parsed = text::parse_int(m.group(1));
    if (!parsed || *parsed > MAX_ITEM_COUNT) return std::nullopt;  // no bag holds that many: not a count
    std::string slot = classify_potion(text::lower(text::strip(m.group(2))));
    if (!is_potion_slot(slot)) return std::nullopt;
    return CountLine{std::move(slot), *parsed, text::contains(text::lower(m.string()), "restricted")};
}

// Drinks whose answer the game may have left unsaid before a line that still counts them.
constexpr long long MISSED_DRINK_LINES = 5;

// Holding info_lock, before the line is remembered: how many drinks a count line tells. One below a
// pile heard for it is one drink; a few below, drinks whose lines went unheard. A count heard before,
// or far from every pile, is another pile of the bag speaking (after a trip the bag holds several),
// not a drink: measured against the slot's total it would book the difference of two piles as drunk.
// The first line of a pile answering a press of its key is that press's drink: nothing was heard of
// the pile before (a bag scan reads rows, not piles), and the game speaks the count only after a drink.
long long drinks_told(detail::State& s, const CountLine& line, bool answers_press) {
    const auto it = s.heard_pile_counts.find({line.slot, line.restricted});
    if (it == s.heard_pile_counts.end() || it->second.empty()) return answers_press && line.count >= 0 ? 1 : 0;
    if (line.count <= 0) return 0;
    const auto& piles = it->second;
    if (std::find(piles.begin(), piles.end(), line.count + 1) != piles.end()) return 1;
    if (std::find(piles.begin(), piles.end(), line.count) != piles.end()) return 0;
    long long above = 0;
    for (long long c : piles)
        if (c > line.count && (above == 0 || c < above)) above = c;
    return above > 0 && above - line.count <= MISSED_DRINK_LINES ? above - line.count : 0;
}

// The count line's accounting: counts, baselines, tallies and the press counter.
void apply_count_line(const RegexMatch& m, bool answers_press) {
    auto& s = detail::state();
    const auto line = read_count_line(m);
    if (!line) return;
    const std::string& slot = line->slot;
    std::lock_guard g(shared_state::info_lock);
    const long long drinks = drinks_told(s, *line, answers_press);
    remember_pile(s, slot, line->restricted, line->count, /*drunk_from=*/true);
    const long long count = stack_total(s, slot, line->count, line->restricted);
    const Ledger l = ledger_of(s, slot);
    const bool went_down = drinks > 0;
    if (went_down) *l.tally += drinks;
    // The pet potions' counter is answered by any line of theirs; red and blue only by a drink.
    if (went_down || slot == "pet_hp" || slot == "pet_mp") s.presses_unanswered[slot] = 0;
    *l.baseline = count;
    *count_of(s, slot) = count;
}

// Whether the pile's count moved down by one from the last count the game spoke for it: what a
// drink from that pile says. A line with any other count is a pile of the bag, whatever was pressed.
bool one_drink_below_last(const CountLine& line) {
    auto& s = detail::state();
    std::lock_guard g(shared_state::info_lock);
    const auto it = s.heard_pile_counts.find({line.slot, line.restricted});
    if (it == s.heard_pile_counts.end()) return false;
    return std::find(it->second.begin(), it->second.end(), line.count + 1) != it->second.end();
}

// A count-shaped line heard at `time` is a drink when its pile is one below the last count heard for
// it and its potion's key went down around then, with no other line answering that press (the press
// is noted just after the key, so the line may come first). A press the game ignored hides nothing.
bool resolve_as_drink(const std::string& text, double time) {
    const Regex re(potion_announce_regex(), Regex::IGNORECASE);
    const auto m = re.search(text);
    if (!m) return false;
    const auto line = read_count_line(*m);
    if (!line || !one_drink_below_last(*line)) return false;
    if (!claim_potion_press(line->slot, time - DRINK_ECHO, time)) return false;
    apply_count_line(*m, true);
    return true;
}

}  // namespace

SlotNames potion_names() {
    return {
        {"hp", text::strip(config::get("heal_item", "Large Red Potion"))},
        {"mp", text::strip(config::get("mp_item", "Large Blue Potion"))},
        {"pet_hp", text::strip(config::get("pet_heal_item", "Pet Large Red Potion"))},
        {"pet_mp", text::strip(config::get("pet_mp_item", "Pet Large Blue Potion"))},
    };
}

std::string potion_announce_regex() {
    SlotNames names = potion_names();
    // Longest first, so a name that begins another cannot cut the longer one short.
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    std::vector<std::string> escaped;
    for (const auto& [slot, name] : names) escaped.push_back(regex_escape(name));
    return R"(^(\d+)\s+()" + text::join(escaped, "|") + ")";
}

void on_potion_announce(const RegexMatch& m) {
    auto& s = detail::state();
    if (s.potion_announce_suppressed) return;
    if (s.scans_walking > 0) {
        // A bag row of the walk looks the same; the scan decides once the press of a drink is known.
        std::lock_guard g(s.taken_m);
        s.taken_lines.emplace_back(text::strip(m.string()), clock::monotonic());
        return;
    }
    // Outside a walk every such line is a drink's answer: its press is answered, so a bag row heard
    // soon after, in a walk, is not taken for it.
    const double now = clock::monotonic();
    const bool answers_press =
        claim_potion_press(classify_potion(text::lower(text::strip(m.group(2)))), now - DRINK_ECHO, now);
    apply_count_line(m, answers_press);
}

long long update_potion_count_from_hotkey(std::string_view slot, long long count, bool restricted) {
    auto& s = detail::state();
    std::lock_guard g(shared_state::info_lock);
    if (is_potion_slot(slot)) {
        // The game names the pile only after the check's press drank from it: that drink is the run's as
        // much as any other, and the run's summary counts it.
        const long long drinks = drinks_told(s, CountLine{std::string(slot), count, restricted}, /*answers_press=*/true);
        remember_pile(s, std::string(slot), restricted, count, /*drunk_from=*/true);
        *ledger_of(s, slot).tally += drinks;
    }
    count = stack_total(s, slot, count, restricted);
    if (long long* c = count_of(s, slot)) *c = count;
    s.presses_unanswered[std::string(slot)] = 0;
    return count;
}

ScanWindow::ScanWindow() {
    auto& s = detail::state();
    {
        std::lock_guard g(s.taken_m);
        s.taken_lines.clear();
    }
    ++s.scans_walking;
}

ScanWindow::~ScanWindow() {
    auto& s = detail::state();
    --s.scans_walking;
    std::vector<std::pair<std::string, double>> left;
    {
        std::lock_guard g(s.taken_m);
        left.swap(s.taken_lines);
    }
    // Lines the walk never read (after its last step) still count when they were drinks.
    quietly("health", "count lines after the scan", [&] {
        for (const auto& [line, time] : left) resolve_as_drink(line, time);
    });
}

void note_pile_heard(std::string_view slot, long long count, bool restricted) {
    if (!is_potion_slot(slot)) return;
    auto& s = detail::state();
    std::lock_guard g(shared_state::info_lock);
    remember_pile(s, std::string(slot), restricted, count, /*drunk_from=*/false);
}

bool taken_as_count_line(const std::string& text, double time) {
    // The handler runs while the line is dispatched, so its stamp lies just after the line's own.
    constexpr double kSameLine = 1.0;
    auto& s = detail::state();
    {
        std::lock_guard g(s.taken_m);
        const auto it = std::find_if(s.taken_lines.begin(), s.taken_lines.end(), [&](const auto& e) {
            return e.first == text && e.second >= time - kSameLine && e.second <= time + kSameLine;
        });
        if (it == s.taken_lines.end()) return false;
        s.taken_lines.erase(it);
    }
    if (resolve_as_drink(text, time)) return true;
    // A row of the bag, then: a drink from that pile will say one below it.
    const Regex re(potion_announce_regex(), Regex::IGNORECASE);
    if (const auto m = re.search(text))
        if (const auto line = read_count_line(*m)) note_pile_heard(line->slot, line->count, line->restricted);
    return false;
}

SuppressPotionAnnounce::SuppressPotionAnnounce() { detail::state().potion_announce_suppressed = true; }
SuppressPotionAnnounce::~SuppressPotionAnnounce() { detail::state().potion_announce_suppressed = false; }

long long get_pet_hp() {
    std::lock_guard g(shared_state::info_lock);
    return detail::state().pet_hp_current;
}
long long get_pet_mp() {
    std::lock_guard g(shared_state::info_lock);
    return detail::state().pet_mp_current;
}
long long get_pet_food() {
    std::lock_guard g(shared_state::info_lock);
    return detail::state().pet_food_current;
}

PotionCounts get_potion_counts() {
    auto& s = detail::state();
    std::lock_guard g(shared_state::info_lock);
    return {s.hp_potions_available, s.mp_potions_available, s.pet_hp_potions_available, s.pet_mp_potions_available};
}

void count_potion_press(std::string_view slot) {
    auto& s = detail::state();
    if (slot == "hp") ++s.hp_banks_used;
    if (slot == "mp") ++s.mp_banks_used;
}

PotionTallies potion_tallies() {
    detail::State& st = detail::state();
    PotionTallies t;
    t.hp_presses = st.hp_banks_used.load();
    t.mp_presses = st.mp_banks_used.load();
    std::lock_guard g(shared_state::info_lock);
    t.hp_drunk = st.hp_potions_consumed;
    t.mp_drunk = st.mp_potions_consumed;
    t.pet_hp_drunk = st.pet_hp_potions_consumed;
    t.pet_mp_drunk = st.pet_mp_potions_consumed;
    return t;
}

}  // namespace corvel::health
