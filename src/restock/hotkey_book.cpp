#include "restock/hotkey_book.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "logger/logger.h"
#include "restock/restock.h"
#include "restock/hotkey_log.h"

namespace corvel::restock {

namespace {

using detail::hlog;
using detail::joined;

struct HotkeyBookState {
    std::mutex m;  // leaf
    std::map<std::string, int> absent;
    std::set<std::string> absent_told;
    std::set<std::string> unbound;
    bool assign_retry = false;
    bool critical_unbound = false;
    std::vector<std::string> critical_names;
    int told_count = 0;
    double told_at = 0.0;
    std::set<std::string> last_missing;
};

HotkeyBookState& hotkey_book_state() {
    static HotkeyBookState& s = *new HotkeyBookState;
    return s;
}

std::string key_of(std::string_view name) { return text::lower(text::strip(name)); }

}  // namespace

void record_completed_pass(const CompletedPass& p) {
    auto& s = hotkey_book_state();
    std::set<std::string> gone, newly_told;
    {
        std::lock_guard g(s.m);
        for (const std::string& n : p.names) {
            if (p.remaining.count(n)) {
                ++s.absent[n];
            } else if (!p.skipped_absent.count(n)) {
                s.absent.erase(n);
                s.absent_told.erase(n);
            }
        }
        s.unbound = p.remaining;
        s.unbound.insert(p.skipped_absent.begin(), p.skipped_absent.end());
        for (const std::string& n : p.remaining) {
            const auto it = s.absent.find(n);
            if (it != s.absent.end() && it->second >= HOTKEY_ABSENT_PASSES) gone.insert(n);
        }
        for (const std::string& n : gone)
            if (s.absent_told.insert(n).second) newly_told.insert(n);
    }
    for (const std::string& n : newly_told)
        hlog(fmt::format("'{}' is not in the bag any more \u2014 it will not be bound, and the bot will stop re-walking "
                         "the bag looking for it. Anything that needs it is unavailable until you restock it.",
                         n),
             fmt::format("You have no {} left. I cannot bind its key.", n));
    const long long total = static_cast<long long>(p.names.size());
    hlog(fmt::format("assign done: bound {}/{} items{}", p.bound, total,
                     gone.empty() ? std::string() : fmt::format(" ({} not in the bag)", gone.size())),
         fmt::format("Hotkeys assigned: {} of {}.", p.bound, total));

    std::set<std::string> short_names, critical_short, other_short;
    for (const std::string& n : p.remaining)
        if (!gone.count(n)) short_names.insert(n);
    for (const std::string& n : short_names) (p.critical.count(n) ? critical_short : other_short).insert(n);
    {
        std::lock_guard g(s.m);
        s.critical_unbound = !critical_short.empty();
        s.critical_names.assign(critical_short.begin(), critical_short.end());
        s.told_count = 0;
    }
    if (!other_short.empty())
        hlog(joined(other_short) +
             " not bound \u2014 not walking the bag out here for it; it will be bound on the next restock trip in town");
    set_hotkey_assign_retry(!critical_short.empty());
}

void announce_unbound_pending() {
    auto& s = hotkey_book_state();
    int count = 0;
    std::string names;
    {
        std::lock_guard g(s.m);
        if (!s.critical_unbound) return;
        const double now = clock::monotonic();
        if (now - s.told_at < UNBOUND_TELL_GAP) return;
        s.told_at = now;
        count = ++s.told_count;
        names = s.critical_names.empty() ? std::string("a healing item") : text::join(s.critical_names, ", ");
    }
    if (count > 3) {
        if (count == 4)
            hlog(names + " is STILL unbound and no restock trip has happened \u2014 I cannot reach the bag out here, so "
                         "this stays broken for the rest of the session unless the bot goes to town. Not repeating "
                         "this again.",
                 names + " is still not bound and I cannot fix it without a trip to town. I will stop repeating this.");
        return;
    }
    hlog(names + " is still unbound \u2014 the bag is only opened in town, so it will be re-bound on the next restock "
                 "trip. Until then the character cannot drink that potion.",
         names + " is not bound. I will fix it on the next restock trip.");
}

bool hotkey_item_missing(std::string_view item) {
    const std::string k = key_of(item);
    std::lock_guard g(hotkey_book_state().m);
    const auto it = hotkey_book_state().absent.find(k);
    return it != hotkey_book_state().absent.end() && it->second >= HOTKEY_ABSENT_PASSES;
}

bool hotkey_item_unbound(std::string_view item) {
    const std::string k = key_of(item);
    std::lock_guard g(hotkey_book_state().m);
    return hotkey_book_state().unbound.count(k) > 0;
}

void request_hotkey_rebind(std::string_view reason) {
    set_hotkey_assign_retry(true);
    if (!reason.empty()) hlog("re-bind requested: " + std::string(reason));
}

void reset_hotkey_state() {
    auto& s = hotkey_book_state();
    std::lock_guard g(s.m);
    s.absent.clear();
    s.absent_told.clear();
    s.unbound.clear();
    s.assign_retry = false;
    s.critical_unbound = false;
    s.critical_names.clear();
    s.told_count = 0;
    s.told_at = 0.0;
}

bool hotkey_assign_retry() {
    std::lock_guard g(hotkey_book_state().m);
    return hotkey_book_state().assign_retry;
}
void set_hotkey_assign_retry(bool on) {
    std::lock_guard g(hotkey_book_state().m);
    hotkey_book_state().assign_retry = on;
}

std::set<std::string> last_hotkey_missing() {
    std::lock_guard g(hotkey_book_state().m);
    return hotkey_book_state().last_missing;
}
void set_last_hotkey_missing(std::set<std::string> names) {
    std::lock_guard g(hotkey_book_state().m);
    hotkey_book_state().last_missing = std::move(names);
}

HotkeyBook hotkey_book() {
    auto& s = hotkey_book_state();
    std::lock_guard g(s.m);
    HotkeyBook b;
    b.absent.assign(s.absent.begin(), s.absent.end());
    b.absent_told = s.absent_told;
    b.unbound = s.unbound;
    b.assign_retry = s.assign_retry;
    b.critical_unbound = s.critical_unbound;
    b.critical_names = s.critical_names;
    b.unbound_told_count = s.told_count;
    b.unbound_told_at = s.told_at;
    return b;
}

CORVEL_STATE_RESETS("restock", reset_hotkey_state, [] { set_last_hotkey_missing({}); })

}  // namespace corvel::restock
