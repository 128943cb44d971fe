// The boss watch: arming and its two speech listeners, the sighting alarm with its flee-cut thread,
// the death broadcast, the name test and the look-now check.
#include <atomic>
#include <exception>
#include <mutex>

#include "base/state_resets.h"
#include "combat/flags.h"
#include "actions/coordination.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/sync.h"
#include "base/text.h"
#include "base/threads.h"
#include "boss_tracker/boss_tracker.h"
#include "boss_tracker/watch_state.h"
#include "logger/logger.h"
#include "patrol/snapshot_cache.h"
#include "speech/dispatch.h"

namespace corvel::boss_tracker {

namespace internal {

WatchState& watch() {
    static WatchState& s = *new WatchState;  // never destroyed: the push thread may report at exit
    return s;
}

}  // namespace internal

using internal::watch;
using internal::WatchState;

namespace {

void flee_cut() {
    // The flee cut must reach walking even when the combat stop fails.
    quietly("boss", "stop the single-target worker", [] { combat::disable_single_target_attack(); });
    quietly("boss", "stop walking", [] { actions::stop_go(); });
}

void remove_listeners(WatchState& w) {
    speech::CallbackRef death, sight;
    {
        std::lock_guard g(w.m);
        death = std::move(w.death_cb);
        sight = std::move(w.sight_cb);
    }
    if (death) quietly("boss", "remove the death listener", [&] { speech::remove_callback(death); });
    if (sight) quietly("boss", "remove the sighting listener", [&] { speech::remove_callback(sight); });
}

void on_death_broadcast(const RegexMatch& m) {
    WatchState& w = watch();
    w.dead.set();
    w.seen.clear();
    const std::string name = detail::boss_name();
    quietly("boss", "announce the death broadcast", [&] {
        logger::log("boss", "DEATH broadcast heard: " + text::repr(m.group(0)) + " \u2014 the boss map is safe again",
                    {.also_speak = true, .speak_text = name + " is dead. The boss map is safe again."});
    });
}

void on_speech_sighting(const RegexMatch& m) {
    note_sighting("speech", text::repr(text::cp_slice(m.group(0), 0, 80)), std::nullopt);
}

}  // namespace

CORVEL_HOOK(flee_cut_hook, void(), flee_cut)

namespace detail {

bool armed() { return watch().enabled.load(); }

std::string boss_name() {
    std::lock_guard g(watch().m);
    return watch().name;
}

std::string death_pattern(std::string_view name) {
    return R"(^(?:(?:map|nearby)\s+)?broadcast\s*;.*)" + regex_escape(name);
}

std::string sighting_pattern(std::string_view name) {
    const std::string n = regex_escape(name);
    return R"(^(?:\d+\s*;\s*)" + n + R"(\s*;|)" + n + R"(\s*[;,]\s*[\d,]+\s*(?:HP|Health)))";
}

}  // namespace detail

void enable(std::string_view boss_name) {
    WatchState& w = watch();
    const std::string name = text::strip(boss_name);
    {
        std::lock_guard g(w.m);
        w.name = name;
        w.lower_name = text::lower(name);
    }
    if (name.empty()) return;  // an earlier arming keeps its listeners; the empty name matches nothing
    w.seen.clear();
    w.dead.clear();
    w.enabled.store(true);
    remove_listeners(w);

    const std::string death = detail::death_pattern(name);
    const std::string sight = detail::sighting_pattern(name);
    auto death_cb = std::make_shared<const speech::Callback>(on_death_broadcast);
    auto sight_cb = std::make_shared<const speech::Callback>(on_speech_sighting);
    speech::add_handler(speech::compile(death), death_cb);
    speech::add_handler(speech::compile(sight), sight_cb);
    {
        std::lock_guard g(w.m);
        w.death_cb = death_cb;
        w.sight_cb = sight_cb;
    }
    logger::log("boss", "tracker armed for " + text::repr(name) + " (death pattern: " + text::repr(death) +
                            "; speech sighting pattern: " + text::repr(sight) + ")");
}

void disable() {
    watch().enabled.store(false);
    remove_listeners(watch());
}

void reset() {
    disable();
    WatchState& w = watch();
    w.seen.clear();
    w.dead.clear();
    {
        std::lock_guard g(w.m);
        w.last_dist.reset();
    }
    w.last_summary_t.store(0.0);
}

void rearm() {
    watch().seen.clear();
    watch().dead.clear();
}

bool boss_active() { return watch().enabled.load() && watch().seen.is_set(); }

bool boss_over() { return watch().dead.is_set(); }

std::optional<double> boss_last_distance() {
    std::lock_guard g(watch().m);
    return watch().last_dist;
}

bool is_boss(std::string_view name) {
    WatchState& w = watch();
    if (!w.enabled.load()) return false;
    const std::string candidate = text::lower(text::strip(name));
    std::lock_guard g(w.m);
    return !w.lower_name.empty() && candidate == w.lower_name;
}

void note_sighting(std::string_view source, std::string_view extra, std::optional<double> dist) {
    WatchState& w = watch();
    if (!w.enabled.load()) return;
    std::string name;
    {
        std::lock_guard g(w.m);
        w.last_dist = dist;
        // Testing and raising the flag are one step, so channels reporting at one instant raise one alarm.
        if (w.seen.is_set()) return;
        w.dead.clear();
        w.seen.set();
        name = w.name;
    }
    quietly("boss", "announce the sighting", [&] {
        logger::log("boss",
                    "BOSS SIGHTED via " + std::string(source) + ": " + text::repr(name) + " " + std::string(extra) +
                        " \u2014 the script must LEAVE this map now",
                    {.also_speak = true, .speak_text = name + " is here! Leaving the map."});
    });
    // Key releases on their own thread: the reporter is often the push reader or the patrol loop.
    quietly("boss", "start the flee cut", [] { threads::start_daemon("corvel-boss-flee-cut", [] { flee_cut_hook()(); }); });
}

bool check_now() {
    if (detail::boss_name().empty()) return false;
    quietly("boss", "look for the boss now", [] {
        auto snap = patrol::snap_cached(1.0, true, "boss check");
        if (!snap) return;
        const auto records = records_of(*snap, false);
        check_entities(records, snap->self, std::nullopt);  // the snapshot carries no scale
    });
    return boss_active();
}

CORVEL_STATE_RESETS("boss_tracker", reset, nullptr)

}  // namespace corvel::boss_tracker
