// The game-alive watchdog: proof of life through HP, the check after an unanswered poll, and the
// standalone probe while character care is off (later_steps.h).
#include <mutex>

#include "combat/flags.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "earcons/earcons.h"
#include "health/health.h"
#include "health/hooks.h"
#include "health/later_steps.h"
#include "health/stat_poll.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "navigation/position.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"
#include "shared_state/game_recovery.h"
#include "window/window.h"

namespace corvel::health {

namespace {

constexpr double kPosRecent = 30.0;
constexpr double kSpeechRecent = 8.0;
constexpr double kPosDead = 150.0;
constexpr double kKillRecent = 120.0;
constexpr double kHpRecent = 150.0;
constexpr long long kHardFreezeEvaluations = 8;

// A guarded question to process supervision or run control: a failure answers "no".
bool ask(const char* step, Hook<bool()>& question) {
    bool yes = false;
    quietly("health", step, [&] { yes = question(); });
    return yes;
}

void say(const std::string& log_line, const std::string& spoken) {
    logger::log("health", log_line, {.also_speak = true, .speak_text = spoken});
}

// The eighth dead evaluation in a row: hold, stand down, relaunch, alarm or stop.
LivenessVerdict act_on_freeze(LoopContext& ctx) {
    bool network = false;
    quietly("health", "network outage question", [&] { network = shared_state::read_silence_is_network(ctx.hard_freeze_net); });
    if (network) {
        ctx.hard_freeze_count = 0;
        return LivenessVerdict::ok;
    }
    bool manual = false, cooling = false;
    quietly("health", "manual login and kill cooldown questions", [&] {
        manual = manual_login_needed_hook()();
        if (!manual) cooling = shared_state::kill_cooldown_active();
    });
    if (manual) {
        ctx.hard_freeze_count = ctx.no_data_count = 0;
        return LivenessVerdict::ok;
    }
    if (cooling) {
        ctx.hard_freeze_count = 0;
        return LivenessVerdict::ok;
    }
    bool restarted = false;
    quietly("health", "freeze relaunch", [&] {
        if (!shared_state::restart_enabled()) return;
        say("GAME FROZEN OR CRASHED \u2014 auto-recovering (kill + relaunch + login)", "The game froze. Restarting it.");
        restarted = shared_state::restart_and_login();
    });
    ctx.hard_freeze_count = ctx.no_data_count = 0;
    if (restarted) {
        logger::log("health", "recovered from the freeze \u2014 resuming");
        return LivenessVerdict::restarted;
    }
    if (ask("recovery question", shared_state::game_recovering_hook())) return LivenessVerdict::ok;
    if (ask("relaunch switch", shared_state::restart_enabled_hook())) {
        quietly("health", "freeze alarm beep", [] { earcons::alarm_beep_hook()(); });
        say("recovery did not bring the game back \u2014 ALARM; keeping the loop alive and retrying a fresh relaunch "
            "after the grace window",
            "Alarm. The game is still down. I will keep trying to restart it.");
        return LivenessVerdict::ok;
    }
    say("GAME FROZEN OR CRASHED and auto-restart is disabled \u2014 stopping the bot",
        "The game seems frozen or crashed. Stopping the bot. Please restart the game.");
    quietly("health", "stop after a freeze", [] { shared_state::stop_run(); });
    return LivenessVerdict::stop;
}

}  // namespace

double hp_live_time() { return detail::state().hp_live_time.load(); }

// A memory HP field still reads in a frozen game but never changes: only a change is proof of life.
void note_mem_hp_liveness(long long hp) {
    auto& s = detail::state();
    if (s.last_mem_hp && *s.last_mem_hp != hp) s.hp_live_time = clock::monotonic();
    s.last_mem_hp = hp;
}

void note_game_answered() {
    std::lock_guard g(shared_state::info_lock);
    detail::state().hp_live_time = clock::monotonic();
}

void note_speech_hp_liveness(long long hp) {
    auto& s = detail::state();
    s.hp_live_time = clock::monotonic();
    s.last_mem_hp = hp;
}

LivenessVerdict liveness_check(LoopContext& ctx) {
    const bool paused = shared_state::pause_background.is_set();
    const double last_pos = navigation::last_pos_time();
    const bool pos_recent = clock::monotonic() - last_pos < kPosRecent;
    const bool speech_recent = clock::monotonic() - speech::last_dispatch_time() < kSpeechRecent;
    if (paused || pos_recent || speech_recent)
        ctx.no_data_count = 0;
    else
        ++ctx.no_data_count;
    const bool pos_dead = clock::monotonic() - last_pos > kPosDead;
    const bool kill_recent = clock::monotonic() - combat::last_kill_time() < kKillRecent;
    double hp_live;
    {
        std::lock_guard g(shared_state::info_lock);
        hp_live = detail::state().hp_live_time;
    }
    const bool hp_recent = clock::monotonic() - hp_live < kHpRecent;
    if (ask("recovery question", shared_state::game_recovering_hook())) {
        ctx.hard_freeze_count = 0;
        ctx.hard_freeze_net = {};
        return LivenessVerdict::ok;
    }
    if (pos_dead && !paused && !kill_recent && !hp_recent) {
        ++ctx.hard_freeze_count;
    } else {
        ctx.hard_freeze_count = 0;
        ctx.hard_freeze_net = {};
    }
    if (ctx.hard_freeze_count >= kHardFreezeEvaluations) return act_on_freeze(ctx);
    if (ctx.no_regen_limit > 0 && ctx.no_data_count >= ctx.no_regen_limit) {
        console::print("[health] No health data " + std::to_string(ctx.no_regen_limit) + " times \u2014 game may be frozen.");
        quietly("health", "game process check", [] {
            if (window::game_process_alive()) {
                speak::speak("I am getting no speech from the game, but it is still running. Check NVDA or the game window.");
            } else if (shared_state::restart_enabled()) {
                speak::speak("The game process is gone. Restarting it.");
                shared_state::restart_now();
            }
        });
        ctx.no_data_count = 0;
    }
    return LivenessVerdict::ok;
}

ProbeOutcome liveness_probe(LoopContext& ctx, double) {
    // Asked before any position too: an idle run whose position nobody reads would otherwise get
    // no sign of life at all, and a healthy game would climb the outage ladder.
    std::optional<RegexMatch> reply;
    {
        std::lock_guard g(shared_state::query_lock);
        reply = speech::query("r", STAT_RE, 1.0);
    }
    if (reply) {
        ctx.no_data_count = 0;
        // With character care off this poll is the only HP there is: an answer proves the game runs,
        // or an idle healthy game would read as one gone quiet.
        note_game_answered();
        return {};
    }
    if (navigation::last_pos_time() == 0.0) return {};  // no position yet: nothing to judge the silence against
    return {false, liveness_check(ctx)};
}

}  // namespace corvel::health
