// The health thread corvel-health: start, stop, the guard that restarts a crashed loop, and the
// cycle (health.h).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "config/setting_row.h"
#include "gamehp/gamehp.h"
#include "keyboard/keyboard.h"
#include "health/char_potions.h"
#include "health/heal_decision.h"
#include "health/health.h"
#include "health/later_steps.h"
#include "health/loop_context.h"
#include "health/stat_poll.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"

namespace corvel::health {

namespace detail {
CORVEL_HOOK(start_window_hook, void(), [] {})
CORVEL_HOOK(loop_exit_hook, void(), [] {})
}  // namespace detail

namespace {

constexpr double kCycleSleep = 0.25;
constexpr double kPausedCycleSleep = 0.1;
constexpr double kMissedPollSleep = 0.2;
constexpr double kMissedProbeSleep = 0.5;
constexpr double kCrashPause = 2.0;
// Memory HP's own reads inside the full cycle's sleep, while its trust is earned: the sleep in three
// equal parts with a read and a heal decision between them, so a drop waits about a third of a
// cycle for a reading, at two agent requests more a cycle.
constexpr int kMemoryHpReadsPerNap = 2;

// The loop keeps cycling only while it is the newest one and nobody has stopped it.
bool mine(std::uint64_t gen) {
    auto& s = detail::state();
    return s.running && s.generation == gen;
}

// The loop's sleeps, which a stop or a newer start ends at once.
struct Naps {
    std::mutex m;  // leaf
    std::condition_variable wake;
};
Naps& naps() {
    // state kept: only the loops' wake-up, no value
    static Naps& n = *new Naps;  // never destroyed: a loop may sleep through static destruction
    return n;
}

// One timed wait that a stop or a newer start ends at once.
void nap(std::uint64_t gen, double seconds) {
    std::unique_lock lk(naps().m);
    naps().wake.wait_for(lk, clock::real_span(seconds), [gen] { return !mine(gen); });
}

void wake_naps() {
    { std::lock_guard g(naps().m); }  // orders the flag's change before the sleeper's next test of it
    naps().wake.notify_all();
}

// The full cycle's sleep. While memory HP's trust is earned it is read fresh between the parts and
// a fresh reading is decided on at once, not at the next cycle's top.
void cycle_nap(std::uint64_t gen, const LoopContext& ctx) {
    auto& s = detail::state();
    const int parts = kMemoryHpReadsPerNap + 1;
    const double part = kCycleSleep / parts;
    int slept = 0;
    for (; slept < kMemoryHpReadsPerNap; ++slept) {
        if (!s.regen_enabled || !gamehp::detail::snapshot().trusted) break;  // earned, not presumed
        nap(gen, part);
        if (!mine(gen) || shared_state::pause_background.is_set()) return;  // the next cycle's top decides
        store_memory_hp(clock::monotonic(), 0.0);
        heal_check(ctx);
    }
    nap(gen, part * (parts - slept));
}

void register_announce_handler() {
    const std::string pattern = potion_announce_regex();
    if (pattern.empty()) return;  // no count line to listen for
    auto handle = speech::add_handler(pattern, [](const RegexMatch& m) { on_potion_announce(m); });
    auto& s = detail::state();
    std::lock_guard g(s.announce_m);
    s.potion_announce_handle = std::move(handle);
}

void remove_announce_handler() {
    auto& s = detail::state();
    std::shared_ptr<const Regex> handle;
    {
        std::lock_guard g(s.announce_m);
        handle = std::move(s.potion_announce_handle);
        s.potion_announce_handle.reset();
    }
    if (handle) speech::remove_handler(*handle);
}

// Returns when the loop ends: stopped, superseded, or a "stop" verdict of the watchdog.
void health_loop(std::uint64_t gen) {
    auto& s = detail::state();
    if (s.loop_started_at.load() == 0.0) s.loop_started_at = clock::monotonic();
    LoopContext ctx = read_loop_settings();
    while (mine(gen)) {
        if (shared_state::pause_background.is_set()) {
            // Its short turns take a reading no older than a full cycle's, so a menu flow asks the
            // agent no more often than the full cycle does.
            store_memory_hp(clock::monotonic(), kCycleSleep);
            heal_check(ctx);
            nap(gen, kPausedCycleSleep);
            continue;
        }
        const double now = clock::monotonic();
        // The cycle's own read is fresh: a value another caller left in the read cache may be from
        // before a drop, and the heal below would wait a cycle for the next one.
        store_memory_hp(now, 0.0);
        heal_check(ctx);
        const PollSchedule plan = poll_schedule(ctx);

        if (s.regen_enabled && now - ctx.last_regen_check >= plan.eff_regen_timeout) {
            ctx.last_regen_check = now;
            ctx.regen_timeout = config::get_float("regen_timeout", 2.0);
            ctx.mem_hp_at_poll = memory_hp_at_key();
            auto reply = query_stat();
            if (!reply) {
                if (liveness_check(ctx) == LivenessVerdict::stop) return;
                nap(gen, kMissedPollSleep);
                continue;
            }
            // A fresh reading is acted on at once, not after the cycle's sleep.
            if (take_stat_reply(*reply, ctx) == ReplyVerdict::accepted) heal_check(ctx);
            character_potions(ctx, trace_reply(), plan.grind_now);
        }
        if (!s.regen_enabled && now - ctx.last_liveness_check >= LIVENESS_POLL_SEC) {
            ctx.last_liveness_check = now;
            const ProbeOutcome probe = liveness_probe(ctx, now);
            if (probe.verdict == LivenessVerdict::stop) return;
            if (!probe.answered) {
                nap(gen, kMissedProbeSleep);
                continue;
            }
        }
        if (s.pet_regen_enabled && ctx.enable_pet && now - ctx.last_pet_check >= plan.eff_pet_timeout)
            pet_watch(ctx, now, plan.grind_now, plan.eff_pet_timeout);
        if (s.pet_food_enabled && ctx.enable_pet && !plan.grind_now && now - ctx.last_food_check >= ctx.pet_food_timeout)
            pet_feeding(ctx, now);
        if (!plan.grind_now && !shared_state::pause_background.is_set()) {
            running_skill_turn(ctx, now);
            buff_turn(ctx);
        }
        cycle_nap(gen, ctx);
    }
}

void health_loop_guarded(std::uint64_t gen) {
    // On every way out: only the newest loop clears the flag, so an old one cannot switch off its
    // successor. The test and the clear are one step against start's mark (run_m): a start that
    // claimed its generation after the test cannot have its flag cleared by it.
    struct ClearIfNewest {
        std::uint64_t gen;
        ~ClearIfNewest() {
            auto& s = detail::state();
            quietly("health", "loop exit seam", [] { detail::loop_exit_hook()(); });
            std::lock_guard g(s.run_m);
            if (s.generation == gen) s.running = false;
        }
    } clear{gen};
    while (mine(gen)) {
        try {
            health_loop(gen);
            return;
        } catch (const std::exception&) {  // ScriptExit is no std::exception: an abort ends the thread quietly
            console::print("[health] health loop crashed \u2014 restarting in 2s:\n" +
                           text::rstrip(describe_current().full));
            nap(gen, kCrashPause);
        }
    }
}

}  // namespace

LoopContext read_loop_settings() {
    LoopContext c;
    c.regen_timeout = config::get_float("regen_timeout", 2.0);
    c.pet_regen_timeout = config::get_float("pet_regen_timeout", 5.0);
    c.pet_food_timeout = config::get_float("pet_food_timeout", 300.0);
    c.no_regen_limit = config::get_int("no_regen_data", 15);
    c.reload_bank_hp = config::get_float("reload_bank_hp", 10.0);
    c.min_banks_hp = config::get_int("min_banks_hp", -1);
    c.min_banks_mp = config::get_int("min_banks_mp", -1);
    // A key setting that names no key reads as no key: that potion is left alone (the review at the
    // run's start said so) and the rest of health care runs on, where a press would fail every cycle.
    c.heal_key = config::get_key("heal_key", "1");
    c.mp_key = config::get_key("mp_key", "2");
    c.pet_heal_key = config::get_key("pet_heal_key", "3");
    c.pet_mp_key = config::get_key("pet_mp_key", "4");
    c.pet_food_key = config::get_key("pet_food_key", "5");
    c.enable_pet = config::get_bool("enable_pet", false);
    c.pet_name = config::get("pet_name", "");
    if (c.enable_pet && text::strip(c.pet_name).empty()) {
        c.enable_pet = false;
        detail::state().pet_auto_activate = false;
        quietly("health", "pet-name warning", [] {
            logger::log("health",
                        "enable_pet is on but pet_name is EMPTY \u2014 no pet to manage. Skipping all pet "
                        "healing/food/restock. Set pet_name to your pet's name, or set enable_pet=false to silence "
                        "this.",
                        {.also_speak = true,
                         .speak_text =
                             std::string("Pet is enabled but you have not set a pet name. Pet features are turned off.")});
        });
    }
    return c;
}

bool thread_alive() {
    auto& s = detail::state();
    std::lock_guard g(s.thread_m);
    return s.thread && s.thread->is_alive();
}

void start() {
    auto& s = detail::state();
    if (s.running) {
        if (thread_alive()) return;
        quietly("health", "left-over flag line", [] {
            logger::log("health",
                        "the health thread was marked running but is NOT alive \u2014 starting a new one (a previous "
                        "run left the flag behind; without this the character heals nothing all session)",
                        {.also_speak = true, .speak_text = std::string("Restarting the healer.")});
        });
    }
    // The generation first: a loop of an older one that is ending now sees it is no longer the newest
    // and leaves the flag alone, so the flag set below stays set for the new loop.
    const std::uint64_t gen = ++s.generation;
    wake_naps();  // an older loop asleep now sees at once that it is no longer the newest
    detail::start_window_hook()();
    {
        std::lock_guard g(s.run_m);
        s.running = true;
    }
    remove_announce_handler();  // a start after a dead thread must not listen twice
    register_announce_handler();
    auto t = threads::start_daemon("corvel-health", [gen] { health_loop_guarded(gen); });
    std::lock_guard g(s.thread_m);
    s.thread = std::move(t);
}

void stop() {
    detail::state().running = false;
    wake_naps();
    remove_announce_handler();
}

}  // namespace corvel::health
