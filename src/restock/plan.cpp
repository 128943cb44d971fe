#include "restock/plan.h"
#include "base/state_resets.h"
#include "restock/trip.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "health/bag_lines.h"
#include "items/holds.h"
#include "logger/logger.h"
#include "restock/restock.h"
#include "restock/hotkey_log.h"
#include "restock/stock_pair.h"

namespace corvel::restock {

namespace {

using detail::lowered;

struct PlanState {
    std::mutex m;  // leaf: one set operation or one map update at a time
    std::set<std::string> grocer_needs;
    std::map<std::string, long long> acquired;
    std::atomic<bool> combat_paused{false};
};

PlanState& plan_state() {
    static PlanState& s = *new PlanState;
    return s;
}

// One plan being built: the item rule and what it has gathered.
class PlanBuilder {
public:
    explicit PlanBuilder(const PlanCounts& counts) : counts_(counts) {}

    long long count_of(const std::string& slot) const {
        const auto it = counts_.find(slot);
        return it == counts_.end() ? -1 : it->second;
    }
    bool has(const std::string& slot) const { return counts_.count(slot) > 0; }

    // Read once, on first need; a failed read leaves every extra unknown.
    const health::RestockExtraCounts& extras() {
        if (!extras_) {
            extras_.emplace();
            try {
                *extras_ = health::get_restock_extra_counts();
            } catch (const std::exception&) {
                quiet_error_here("restock", "extra counters");
            }
        }
        return *extras_;
    }

    void add(const std::string& slot, std::string_view name_in, const char* source, long long cur, bool forced,
             bool topup) {
        if (!config::get_bool("restock_" + slot, slot != "plasma")) return;
        const std::string name = text::strip(name_in);
        if (name.empty()) return;
        const StockPair pair = stock_pair(slot, [](std::string_view key) { return config::get(key, ""); });
        const long long min = pair.min;
        const long long stock = pair.stock;
        if (!pair.fallback_line.empty())
            logger::log_every("restock", pair.fallback_line, "restock.badstock." + slot, 3600.0, logger::EVENT,
                              {.also_speak = true});
        if (stock < 1) return;
        const std::string key = lowered(name);
        if (topup) {
            if (cur < 0 || cur >= stock) return;
            const long long threshold =
                std::min<long long>(config::get_int("restock_topup_min", 15), std::max<long long>(1, stock / 2));
            if (stock - cur < threshold) return;
        } else {
            const bool below = forced || (cur >= 0 && cur < min);
            if (!below || items::bag_capped(key)) return;
        }
        const long long want = stock - std::max<long long>(0, cur) - acquired_this_trip(key);
        if (want < 1) return;
        for (const RestockPlanItem& e : plan_)
            if (lowered(e.name) == key) return;  // the first slot in plan order keeps the name
        plan_.push_back({slot, name, source, want, cur});
        if (!topup) triggered_ = true;
    }

    bool triggered() const { return triggered_; }
    std::vector<RestockPlanItem> take() { return std::move(plan_); }

private:
    const PlanCounts& counts_;
    std::optional<health::RestockExtraCounts> extras_;
    std::vector<RestockPlanItem> plan_;
    bool triggered_ = false;
};

}  // namespace

std::vector<RestockPlanItem> restock_plan(const PlanCounts& counts) {
    const bool healer = config::get_bool("healer", false);
    const bool pet_on = config::get_bool("enable_pet", false) && !text::strip(config::get("pet_name", "")).empty();
    const bool plasma_on =
        !text::strip(config::get("emergency_heal_key", "")).empty() && config::get_bool("restock_plasma", false);
    const std::string hp_name = config::get("heal_item", "Large Red Potion");
    const std::string mp_name = config::get("mp_item", "Large Blue Potion");
    const std::string pet_hp_name = config::get("pet_heal_item", "Pet Large Red Potion");
    const std::string pet_mp_name = config::get("pet_mp_item", "Pet Large Blue Potion");
    const std::string plasma_name = config::get("emergency_heal_item", "Plasma");

    PlanBuilder b(counts);
    auto plasma_count = [&] {
        const long long c = b.count_of("plasma");
        return c >= 0 ? c : b.extras().plasma;
    };

    // Trigger phase: the holds apply.
    const bool pharmacy_free = !items::pharmacy_on_hold();
    if (pharmacy_free && !healer) b.add("hp", hp_name, "pharmacy", b.count_of("hp"), false, false);
    if (pharmacy_free) b.add("mp", mp_name, "pharmacy", b.count_of("mp"), false, false);
    if (pharmacy_free && pet_on) {
        b.add("pet_hp", pet_hp_name, "pharmacy", b.count_of("pet_hp"), false, false);
        b.add("pet_mp", pet_mp_name, "pharmacy", b.count_of("pet_mp"), false, false);
    }
    if (plasma_on) {
        const long long cur = plasma_count();
        if (items::storage_absent(plasma_name) || items::storage_on_hold()) {
            logger::log_every("restock",
                              fmt::format("{}: the storehouse has none (or cannot be reached) and no shop sells it, so "
                                          "it makes no trip of its own \u2014 it will be collected on the next trip "
                                          "made for another reason",
                                          text::strip(plasma_name)),
                              "restock.plasma.absent", 600.0);
        } else {
            b.add("plasma", plasma_name, "storage", cur, false, false);
        }
    }
    const long long rice = b.has("rice_roll") ? b.count_of("rice_roll") : b.extras().rice_roll;
    const long long repair = b.has("repair") ? b.count_of("repair") : b.extras().repair;
    const bool grocer_free = !items::grocer_on_hold();
    const bool rolls = grocer_needs_has("rolls");
    const bool pliers = grocer_needs_has("pliers");
    if (pet_on && grocer_free && (rolls || rice >= 0))
        b.add("rice_roll", config::get("rice_roll_name", "Pet Rice Roll"), "grocer", rice, rolls, false);
    if (repair_in_use() && grocer_free && (pliers || repair >= 0))
        b.add("repair", repair_item(), "grocer", repair, pliers, false);
    if (!b.triggered()) return b.take();

    // Top-up phase: the holds only keep an item from starting a trip; grocer items never ride along.
    if (!healer) b.add("hp", hp_name, "pharmacy", b.count_of("hp"), false, true);
    b.add("mp", mp_name, "pharmacy", b.count_of("mp"), false, true);
    if (pet_on) {
        b.add("pet_hp", pet_hp_name, "pharmacy", b.count_of("pet_hp"), false, true);
        b.add("pet_mp", pet_mp_name, "pharmacy", b.count_of("pet_mp"), false, true);
    }
    if (plasma_on) b.add("plasma", plasma_name, "storage", plasma_count(), false, true);
    return b.take();
}

std::string repair_item_name(std::optional<long long> mode, std::optional<long long> level) {
    const long long m = mode ? *mode : config::get_int("enable_repair", -1);
    if (m != 1 && m != 2) return {};
    const long long lv = level ? *level : config::get_int("char_level", 70);
    const char* tier = lv < 70 ? "Small" : lv < 90 ? "Large" : "Alloy";
    return std::string(tier) + (m == 1 ? " Toolbox" : " Plier");
}

bool repair_in_use() { return !repair_item_name().empty(); }

std::string repair_item() {
    const std::string configured = text::strip(config::get("repair_item", ""));
    if (!configured.empty() && text::lower(configured) != "auto") return configured;
    std::string derived = repair_item_name();
    return derived.empty() ? std::string("Large Plier") : derived;
}

long long low_stock_min(std::string_view slot, long long dflt) {
    const long long value = config::get_int("restock_" + std::string(slot) + "_min", -1);
    if (value >= 0) return value;
    return config::get_int(slot == "rice_roll" ? "rice_roll_min" : "repair_item_min", dflt);
}

void request_grocer_restock(const std::vector<std::string>& needs) {
    std::lock_guard g(plan_state().m);
    for (const std::string& w : needs) plan_state().grocer_needs.insert(w);
}
std::set<std::string> grocer_needs() {
    std::lock_guard g(plan_state().m);
    return plan_state().grocer_needs;
}
bool grocer_needs_has(std::string_view word) {
    std::lock_guard g(plan_state().m);
    return plan_state().grocer_needs.count(std::string(word)) > 0;
}
void forget_grocer_need(std::string_view word) {
    std::lock_guard g(plan_state().m);
    plan_state().grocer_needs.erase(std::string(word));
}

void note_acquired(std::string_view name, long long qty) {
    const std::string key = lowered(name);
    std::lock_guard g(plan_state().m);
    plan_state().acquired[key] += qty;
}
long long acquired_this_trip(std::string_view name) {
    const std::string key = lowered(name);
    std::lock_guard g(plan_state().m);
    const auto it = plan_state().acquired.find(key);
    return it == plan_state().acquired.end() ? 0 : it->second;
}
std::map<std::string, long long> acquired_this_trip_all() {
    std::lock_guard g(plan_state().m);
    return plan_state().acquired;
}
void forget_acquired() {
    std::lock_guard g(plan_state().m);
    plan_state().acquired.clear();
}

bool restock_combat_paused() { return plan_state().combat_paused.load(); }
void set_restock_combat_paused(bool on) { plan_state().combat_paused.store(on); }

void reset_restock_state() {
    items::forget_storage_absent();
    {
        std::lock_guard g(plan_state().m);
        plan_state().grocer_needs.clear();
        plan_state().acquired.clear();
    }
    items::forget_bag_caps();
    // Once a run: a sell-to-fund or full-bag notice of an earlier run must not silence this one.
    items::set_sell_to_fund_tried(false);
    items::set_bag_capped_told(false);
    detail::reset_trip_state();
}

CORVEL_STATE_RESETS("restock", reset_restock_state, forget_acquired)

}  // namespace corvel::restock
