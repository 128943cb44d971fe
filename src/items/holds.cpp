#include "items/holds.h"
#include "base/state_resets.h"
#include "items/storage_unheard.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "items/items.h"
#include "items/shards.h"
#include "logger/logger.h"

namespace corvel::items {

namespace {

// One set of item keys behind a leaf mutex: each operation is whole on its own.
class NameSet {
public:
    bool insert(const std::string& k) {
        std::lock_guard g(m_);
        return names_.insert(k).second;
    }
    bool contains(const std::string& k) const {
        std::lock_guard g(m_);
        return names_.count(k) > 0;
    }
    void erase(const std::string& k) {
        std::lock_guard g(m_);
        names_.erase(k);
    }
    void clear() {
        std::lock_guard g(m_);
        names_.clear();
    }
    std::set<std::string> copy() const {
        std::lock_guard g(m_);
        return names_;
    }
    void replace(std::set<std::string> names) {
        std::lock_guard g(m_);
        names_ = std::move(names);
    }

private:
    mutable std::mutex m_;
    std::set<std::string> names_;
};

struct HoldsState {
    std::atomic<double> grocer_until{0.0}, pharmacy_until{0.0}, storage_until{0.0};
    NameSet bag_capped, money_capped, storage_absent, storage_unheard;
    std::atomic<bool> told{false};
    std::atomic<bool> sell_to_fund_tried{false};
};

HoldsState& holds_state() {
    static HoldsState& s = *new HoldsState;
    return s;
}

struct HoldRow {
    std::atomic<double>& until;
    const char* setting;
    double fallback;
    const char* tag;
    const char* text;  // {} is the length in whole minutes
};

void start_hold(const HoldRow& row) {
    const double gap = std::max(HOLD_MIN_SECS, config::get_float(row.setting, row.fallback));
    row.until.store(clock::monotonic() + gap);
    const long long minutes = static_cast<long long>(std::floor(gap / 60.0));
    quietly(row.tag, "hold line", [&] { logger::log(row.tag, fmt::format(fmt::runtime(row.text), minutes)); });
}

std::string sorted_join(const std::set<std::string>& names) { return text::join({names.begin(), names.end()}, ", "); }

}  // namespace

std::string cap_key(std::string_view name) { return text::lower(text::strip(name)); }

void note_grocer_unreachable() {
    start_hold({holds_state().grocer_until, "grocer_unreachable_hold", 1800.0, "grocer",
                "grocer could not be found \u2014 not letting grocer items start another trip for {} min (farming "
                "instead of shuttling to a shop that is not there)"});
}
void note_pharmacy_unreachable() {
    start_hold({holds_state().pharmacy_until, "pharmacy_unreachable_hold", 600.0, "pharmacy",
                "the pharmacy could not be reached \u2014 potion shortages will not start another trip for {} min "
                "(farming instead of shuttling to a shop that is not answering)"});
}
void note_storage_unreachable() {
    start_hold({holds_state().storage_until, "storage_unreachable_hold", 1800.0, "storage",
                "the storehouse could not be reached \u2014 storage-only items will not start another trip for {} min"});
}
bool grocer_on_hold() { return clock::monotonic() < holds_state().grocer_until.load(); }
bool pharmacy_on_hold() { return clock::monotonic() < holds_state().pharmacy_until.load(); }
bool storage_on_hold() { return clock::monotonic() < holds_state().storage_until.load(); }

void note_bag_capped(const std::vector<std::string>& names, std::string_view reason) {
    auto& s = holds_state();
    std::vector<std::string> fresh;
    for (const std::string& n : names)
        if (std::string k = cap_key(n); !k.empty() && std::find(fresh.begin(), fresh.end(), k) == fresh.end())
            fresh.push_back(std::move(k));
    std::set<std::string> added;
    for (const std::string& k : fresh)
        if (!s.bag_capped.contains(k)) added.insert(k);
    for (const std::string& k : fresh) s.bag_capped.insert(k);

    if (reason == "money") {
        for (const std::string& k : fresh) s.money_capped.insert(k);
        try {
            if (!sell_shards_config().empty() && !s.sell_to_fund_tried.load()) {
                for (const std::string& k : fresh) s.bag_capped.erase(k);
                const std::set<std::string> sorted(fresh.begin(), fresh.end());
                quietly("restock", "money cap line", [&] {
                    logger::log("restock", "cannot afford " + sorted_join(sorted) +
                                               " yet, but selling shards pays in Arnebia and has not been tried "
                                               "\u2014 keeping the trip bookable so it can go and sell first");
                });
                return;
            }
        } catch (const std::exception&) {
            quiet_error_here("restock", "shard selling check");  // the money cap stays in force
        }
    }
    if (added.empty() || reason != "room") return;
    if (s.told.exchange(true)) return;
    quietly("restock", "full-bag notice", [&] {
        logger::log("restock",
                    "the bag is full and cannot hold more " + sorted_join(added) +
                        " \u2014 I have bought everything that fits. These will stay under their minimum until the bag "
                        "is cleared, and I will stop making trips for them.",
                    {.also_speak = true,
                     .speak_text = "The bag is full. I have bought all that fits and will stop making restock trips "
                                   "until you clear it."});
    });
}

void clear_bag_capped(std::string_view why) {
    auto& s = holds_state();
    const std::set<std::string> capped = s.bag_capped.copy();
    if (capped.empty()) return;
    std::set<std::string> still;
    for (const std::string& k : capped)
        if (s.money_capped.contains(k)) still.insert(k);
    s.bag_capped.replace(still);
    s.told.store(false);
    if (!still.empty())
        quietly("restock", "money cap kept line", [&] {
            logger::log("restock", "still not buying " + sorted_join(still) +
                                       " \u2014 that was a money refusal, and clearing the bag does not put Arnebia "
                                       "in the purse");
        });
    quietly("restock", "room again line", [&] {
        logger::log("restock", "the bag has room again" + (why.empty() ? std::string() : " \u2014 " + std::string(why)) +
                                   "; restock trips are back on");
    });
}

bool bag_capped(std::string_view name) { return holds_state().bag_capped.contains(cap_key(name)); }
bool money_capped(std::string_view name) { return holds_state().money_capped.contains(cap_key(name)); }
std::set<std::string> bag_capped_names() { return holds_state().bag_capped.copy(); }
std::set<std::string> money_capped_names() { return holds_state().money_capped.copy(); }
void uncap(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        holds_state().bag_capped.erase(cap_key(n));
        holds_state().money_capped.erase(cap_key(n));
    }
}
void forget_bag_caps() { holds_state().bag_capped.clear(); }
void forget_money_caps() { holds_state().money_capped.clear(); }
bool bag_capped_told() { return holds_state().told.load(); }
void set_bag_capped_told(bool on) { holds_state().told.store(on); }

bool sell_to_fund_tried() { return holds_state().sell_to_fund_tried.load(); }
void set_sell_to_fund_tried(bool on) { holds_state().sell_to_fund_tried.store(on); }

void note_storage_absent(std::string_view name) {
    if (std::string k = cap_key(name); !k.empty()) holds_state().storage_absent.insert(k);
}
bool storage_absent(std::string_view name) { return holds_state().storage_absent.contains(cap_key(name)); }
std::set<std::string> storage_absent_names() { return holds_state().storage_absent.copy(); }
void forget_storage_absent() { holds_state().storage_absent.clear(); }

void set_storage_unheard(const std::vector<std::string>& names) {
    std::set<std::string> keys;
    for (const auto& n : names)
        if (std::string k = cap_key(n); !k.empty()) keys.insert(std::move(k));
    holds_state().storage_unheard.replace(std::move(keys));
}
bool storage_unheard(std::string_view name) { return holds_state().storage_unheard.contains(cap_key(name)); }

namespace detail {
double grocer_hold_until() { return holds_state().grocer_until.load(); }
double pharmacy_hold_until() { return holds_state().pharmacy_until.load(); }
double storage_hold_until() { return holds_state().storage_until.load(); }
void reset_all() {
    auto& s = holds_state();
    s.grocer_until = 0.0;
    s.pharmacy_until = 0.0;
    s.storage_until = 0.0;
    s.bag_capped.clear();
    s.money_capped.clear();
    s.storage_absent.clear();
    s.storage_unheard.clear();
    s.told = false;
    s.sell_to_fund_tried = false;
}
}  // namespace detail

CORVEL_STATE_RESETS("items", nullptr, detail::reset_all)

}  // namespace corvel::items
