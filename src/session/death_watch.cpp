// The character's death however it shows, armed or not: HP 0 from the agent, the respawn prompt, a kill
// line, or a character that already lay dead when the run began. The user hears it once a death, the
// flows that would press keys into the dead character stand aside (shared_state::character_known_dead),
// a death no recovery takes is counted, and with auto-resurrect armed the recovery takes the death the
// kill line never told of.
#include "session/death_watch.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/quiet.h"
#include "base/threads.h"
#include "gamehp/gamehp.h"
#include "logger/logger.h"
#include "session/death.h"
#include "shared_state/errands.h"
#include "speech/dispatch.h"

namespace corvel::session {

namespace {

struct WatchState {
    std::mutex m;  // the handlers' registration
    std::shared_ptr<const Regex> kill_handler;
    std::shared_ptr<const Regex> menu_handler;
    std::atomic<bool> on{false};
    std::atomic<bool> hp_look{false};  // a look for an HP of 0 runs on its thread
};

WatchState& watch_state() {
    // state kept: start_death_watch and stop_death_watch bracket each run themselves
    static WatchState& s = *new WatchState;  // never destroyed: a look may outlive the run
    return s;
}

// The respawn prompt as the game says it: the recovery takes a death it did not hear as a menu line.
const RegexMatch& prompt_line() {
    static const Regex& re = *new Regex(RESPAWN_MENU_PATTERN);
    static const RegexMatch& m = *new RegexMatch(*re.search(RESPAWN_MENU_PROMPT));
    return m;
}

// A death the armed recovery did not hear is handed to it as the prompt.
void hand_to_recovery() {
    if (shared_state::is_death_recovering()) return;
    if (const std::shared_ptr<actions::ResurrectEvent> evt = actions::auto_resurrect_event())
        on_death(prompt_line(), evt);
}

enum class Sign { hp_zero, prompt, kill_line, at_start };

const char* sign_text(Sign sign) {
    switch (sign) {
        case Sign::hp_zero: return "HP reads 0";
        case Sign::prompt: return "the respawn prompt";
        case Sign::kill_line: return "a kill line";
        case Sign::at_start: return "HP reads 0 as the run starts";
    }
    return "";
}

void death_sign(Sign sign) {
    if (!watch_state().on.load()) return;
    const bool known = shared_state::character_known_dead();
    shared_state::note_character_dead();
    if (known || shared_state::is_death_recovering()) return;  // said already, or a recovery owns it
    const bool armed = auto_resurrect_armed();
    // The armed handlers take the lines themselves, in their own words.
    if (armed && (sign == Sign::prompt || sign == Sign::kill_line)) return;
    logger::log("death", std::string("the character is dead (") + sign_text(sign) + ")",
                {.also_speak = true, .speak_text = CHARACTER_DEAD_SPOKEN});
    if (armed) {
        hand_to_recovery();
        return;
    }
    // A recovery counts the deaths it takes; a character that lay dead before the run did not die in it.
    if (sign != Sign::at_start) guarded([] { note_death_hook()(); });
}

void on_line(const RegexMatch& line) {
    const bool menu = line.string().find(RESPAWN_MENU_MARK) != std::string::npos;
    if (!menu) {
        // An old kill line the game reads out again while the character lives is no death.
        const std::optional<long long> hp = death_memory_hp();
        if (hp && *hp > REPLAY_HP_ABOVE) return;
    }
    death_sign(menu ? Sign::prompt : Sign::kill_line);
}

// An HP read answered: 0 is looked at on a thread of its own (the reader may hold any lock), above 0
// is a sign of life.
void on_hp_seen(long long hp) {
    if (hp > 0) {
        shared_state::note_character_alive();
        return;
    }
    WatchState& s = watch_state();
    if (!s.on.load() || shared_state::character_known_dead() || s.hp_look.exchange(true)) return;
    try {
        threads::start_daemon(DEATH_WATCH_THREAD, [] {
            struct Done {
                ~Done() { watch_state().hp_look.store(false); }
            } done;
            quietly("death", "a dead character's HP", [] { death_sign(Sign::hp_zero); });
        });
    } catch (const std::exception&) {
        s.hp_look.store(false);
        throw;  // the hook's caller reports it
    }
}

}  // namespace

void start_death_watch() {
    WatchState& s = watch_state();
    {
        std::lock_guard g(s.m);
        if (!s.kill_handler) s.kill_handler = speech::add_handler(KILL_LINE_PATTERN, on_line);
        if (!s.menu_handler) s.menu_handler = speech::add_handler(RESPAWN_MENU_PATTERN, on_line);
    }
    gamehp::agent_hp_seen_hook().set(on_hp_seen);
    s.on.store(true);
    // A character that lay dead before the run began: no kill line comes for it.
    const std::optional<long long> hp = death_memory_hp();
    if (hp && *hp <= 0) death_sign(Sign::at_start);
}

void stop_death_watch() {
    WatchState& s = watch_state();
    s.on.store(false);
    std::lock_guard g(s.m);
    if (s.kill_handler) speech::remove_handler(*s.kill_handler);
    if (s.menu_handler) speech::remove_handler(*s.menu_handler);
    s.kill_handler.reset();
    s.menu_handler.reset();
}

void death_seen_in_hp() { death_sign(Sign::hp_zero); }

void death_watch_armed() {
    if (watch_state().on.load() && shared_state::character_known_dead()) hand_to_recovery();
}

}  // namespace corvel::session
