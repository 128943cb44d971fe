#include "session/death.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "actions/coordination.h"
#include "actions/script_host.h"
#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "combat/flags.h"
#include "configcheck/configcheck.h"
#include "health/health.h"
#include "health/hooks.h"
#include "health/pets.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "memsafe/memsafe.h"
#include "navigation/position.h"
#include "patrol/vision_deaths.h"
#include "session/death_watch.h"
#include "session/session.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "speech/dispatch.h"
#include "shared_state/errands.h"

namespace corvel::session {

namespace {

struct DeathState {
    // Held across speech's registry (leaf locks), so two armings never register two pairs.
    std::mutex m;
    std::shared_ptr<const Regex> kill_handler;
    std::shared_ptr<const Regex> menu_handler;
    Event death_again;
    Event respawn_done;
    std::atomic<double> started_at{0.0};
    // The newest death of the running recovery: the accepted one, or a death again since.
    std::atomic<double> last_death_at{0.0};
    // The resume routine runs: a death now is published to every walker at once, not after it returns.
    std::atomic<bool> resuming{false};
    std::atomic<bool> walk_home_published{false};  // that death's round has begun (once per recovery)
};

DeathState& death_state() {
    static DeathState& s = *new DeathState;  // never destroyed: the recovery thread may run during exit
    return s;
}

// The four health switches as a death found them.
struct HealthSwitches {
    bool regen = false;
    bool pet_regen = false;
    bool pet_auto_activate = false;
    bool pet_food = false;
};

HealthSwitches read_switches() {
    return {health::regen_enabled(), health::pet_regen_enabled(), health::pet_auto_activate(),
            health::pet_food_enabled()};
}

// Switches back on what was on, in this order; a switch that was off is never touched. One failing
// switch does not keep the others off.
void restore_switches(const HealthSwitches& prev) {
    if (prev.regen) quietly("death", "switch character regen back on", [] { health::enable_regen(); });
    if (prev.pet_regen) quietly("death", "switch pet regen back on", [] { health::enable_pet_regen(); });
    if (prev.pet_food) quietly("death", "switch pet food back on", [] { health::enable_pet_food(); });
    if (prev.pet_auto_activate)
        quietly("death", "switch pet re-summon back on", [] { health::enable_pet_auto_activate(); });
}

// What every end of a recovery leaves behind, also an acceptance that never got its thread.
void end_recovery(const HealthSwitches& prev, actions::ResurrectEvent& evt) {
    restore_switches(prev);
    shared_state::death_recovering().clear();
    evt.event.set();
}

void log_quietly(const std::string& message, const logger::Speak& speak = {}) {
    try {
        logger::log("death", message, speak);
    } catch (const std::exception&) {
        // A death is handled whether or not its line could be written.
    }
}

// A death while the resume routine walks home: the generation rises and the recovering flag is set at
// once, so every walk on every thread ends within one poll, and the keys come up and combat stops
// before the respawn menu can take a key. Once per recovery, whoever sees the death first.
void publish_walk_home_death() {
    if (death_state().walk_home_published.exchange(true)) return;
    shared_state::begin_death_round();
    quietly("death", "release the walking keys", [] { actions::stop_go(); });
    quietly("death", "stop the combat worker", [] { combat::disable_single_target_attack(); });
}

// The game speaks the new map's position line as a respawn takes, and a dead character speaks none: a
// position line since the newest death means the character lives again, even while the respawn
// script still waits for the map.
bool respawn_took() {
    return shared_state::position().spoken_pos_time.load() > death_state().last_death_at.load();
}

std::optional<long long> memory_hp() { return death_memory_hp(); }

// A sign of life since the newest death: a position line, or the game's memory reads HP above 0.
bool alive_since_death() {
    if (respawn_took()) return true;
    const std::optional<long long> hp = memory_hp();
    return hp && *hp > 0;
}

enum class RespawnRun { ran, missing };

// The respawn script under the menu pause. A script that fails leaves the character as it lay, which
// the test for a sign of life after it judges; a missing one is said, and running it again is no use.
RespawnRun run_respawn_script() {
    auto pause = shared_state::background_paused();
    try {
        actions::run_script_hook()(RESPAWN_SCRIPT);
        return RespawnRun::ran;
    } catch (const std::exception&) {
        if (!configcheck::respawn_script_present_hook()()) {
            log_quietly("there is no respawn script (scripts/" + std::string(RESPAWN_SCRIPT) +
                            ") \u2014 the character cannot be respawned",
                        {.also_speak = true, .speak_text = RESPAWN_SCRIPT_MISSING});
            return RespawnRun::missing;
        }
        log_quietly("the respawn script failed (" + describe_current().printable + ")");
        return RespawnRun::ran;
    }
}

// Runs the respawn script again while no sign of life came since the newest death, at most
// RESPAWN_RERUNS times. False: the character is still dead.
bool make_sure_the_respawn_took(RespawnRun last) {
    for (int again = 0; again < RESPAWN_RERUNS && last == RespawnRun::ran; ++again) {
        if (alive_since_death()) return true;
        log_quietly("no position line and no HP since the death \u2014 the respawn did not take; running the "
                    "respawn script again (try " +
                    std::to_string(again + 2) + ")");
        last = run_respawn_script();
    }
    return alive_since_death();
}

// Still dead after every try: said once, and the run ends, so nothing presses into the respawn menu.
// The run stands down before the line: the stop's first steps (the agent's ping among them) take long
// enough for the health thread's stat poll or a walker to press its next key.
void stop_dead() {
    // Named before the stand-down: the script may end at its next check_abort, before the line is said.
    shared_state::note_stop_cause(RESPAWN_DID_NOT_TAKE);
    quietly("death", "stand the run down", [] { stand_down_hook()(); });
    log_quietly("the respawn did not take \u2014 no position line and no HP since the death; stopping the run",
                {.also_speak = true, .speak_text = RESPAWN_DID_NOT_TAKE});
    quietly("death", "stop the run", [] { shared_state::stop_run(); });
}

// "(x,y) map='name'", with "?" for what is not known yet (the tile is (0, 0) before the run's first
// position).
std::string place_text() {
    const TilePos at = shared_state::current_position();
    const bool known = at.x != 0 || at.y != 0;
    const std::string map = shared_state::current_map();
    return "(" + (known ? std::to_string(at.x) : "?") + "," + (known ? std::to_string(at.y) : "?") +
           ") map=" + (map.empty() ? "?" : text::repr(map));
}

}  // namespace

std::optional<long long> death_memory_hp() {
    try {
        if (!memsafe::safe_to_read(DEATH_HP_PURPOSE)) return std::nullopt;
        std::optional<long long> hp = agentlink::rpc_playerhp();
        try {
            memsafe::note_result(hp.has_value());
        } catch (const std::exception&) {
            // The gate's bookkeeping failing changes nothing about the reading.
        }
        return hp;
    } catch (const std::exception&) {
        return std::nullopt;  // no reading: the line counts as a death
    }
}

namespace {

void do_recovery(const std::shared_ptr<actions::ResurrectEvent>& evt, const HealthSwitches& prev) {
    DeathState& s = death_state();
    bool focus_pause_off = false;
    bool stopped_dead = false;  // the run is over: no health switch comes back on
    struct Cleanup {
        const std::shared_ptr<actions::ResurrectEvent>& evt;
        const HealthSwitches& prev;
        const bool& focus_pause_off;
        const bool& stopped_dead;
        ~Cleanup() {
            if (focus_pause_off) shared_state::suppress_focus_pause.set();
            end_recovery(stopped_dead ? HealthSwitches{} : prev, *evt);
        }
    } cleanup{evt, prev, focus_pause_off, stopped_dead};

    speak::speak("Died \u2014 resurrecting");
    quietly("death", "the death site's word", [] { patrol::say_death_site(); });
    shared_state::suppress_focus_pause.clear();
    focus_pause_off = true;

    RespawnRun run = RespawnRun::ran;
    {
        auto pause = shared_state::background_paused();
        // No chat reply or broadcast may type into the respawn menu; a busy chat does not hold it up.
        Lock& chat = actions::auto_reply_lock();
        struct ChatShare {
            Lock& lock;
            bool held;
            ~ChatShare() {
                if (held) lock.release();
            }
        } chat_share{chat, chat.acquire(true, REPLY_LOCK_WAIT)};
        run = run_respawn_script();
    }
    // The death since a respawn that took during the script's wait for the map stays set: the
    // acceptance cleared the flag, and nothing else sets it before now.
    s.respawn_done.set();
    quietly("death", "after the first respawn", [] { after_first_respawn_hook()(); });

    for (int again = 0; again < RESPAWN_RERUNS && run == RespawnRun::ran; ++again) {
        if (!s.death_again.is_set()) break;
        s.death_again.clear();
        log_quietly("died AGAIN on the way home \u2014 running the respawn once more (round " +
                        std::to_string(again + 2) + ")",
                    {.also_speak = true, .speak_text = "Died again on the way back. Resurrecting."});
        run = run_respawn_script();
    }
    if (!make_sure_the_respawn_took(run)) {
        stopped_dead = true;
        stop_dead();
        return;
    }

    s.walk_home_published.store(false);
    s.resuming.store(true);
    shared_state::death_recovering().clear();  // the resume routine's own flows must not stand aside
    if (s.death_again.is_set()) publish_walk_home_death();  // it came between the re-runs and here
    const actions::ResumeRoutine resume = evt->on_resume();
    struct Resumed {
        std::atomic<bool>& resuming;
        ~Resumed() { resuming.store(false); }
    } resumed{s.resuming};
    if (resume.call) resume.call();
    s.resuming.store(false);

    if (s.death_again.is_set()) {
        publish_walk_home_death();
        s.death_again.clear();
        log_quietly("died during the walk home \u2014 resurrecting and staying put; the patrol will route from here",
                    {.also_speak = true, .speak_text = "Died again on the way back. Resurrecting."});
        if (!make_sure_the_respawn_took(run_respawn_script())) {
            stopped_dead = true;
            stop_dead();
        }
    }
}

// Steps 4 to 15 of an accepted death; the caller undoes them when one of them raises.
void accept_death(const RegexMatch& line, const std::shared_ptr<actions::ResurrectEvent>& evt,
                  HealthSwitches& prev, bool& switches_read) {
    DeathState& s = death_state();
    evt->event.clear();
    // Walks, trips and menu flows stand down from here: the steps below take long enough for a trip
    // to press its next key into the respawn menu.
    shared_state::begin_death_round();
    quietly("death", "tell the position reader of the death", [] { navigation::note_death_heard(); });
    guarded([] { note_death_hook()(); });
    s.started_at.store(clock::monotonic());
    s.last_death_at.store(s.started_at.load());
    s.death_again.clear();
    s.respawn_done.clear();
    reset_fusion_state();  // the game dismounts a dead character

    guarded([] { logger::log("death", "character DIED at " + place_text() + " \u2014 starting respawn recovery"); });
    // The line being handled names the killer; a line spoken after it never does.
    const std::string said = line.string();
    guarded([&said] { patrol::note_death(said); });

    prev = read_switches();
    switches_read = true;
    quietly("death", "release the walking keys", [] { actions::stop_go(); });
    quietly("death", "stop the combat worker", [] { combat::disable_single_target_attack(); });
    quietly("death", "switch character regen off", [] { health::disable_regen(); });
    quietly("death", "switch pet regen off", [] { health::disable_pet_regen(); });
    quietly("death", "switch pet food off", [] { health::disable_pet_food(); });
    quietly("death", "switch pet re-summon off", [] { health::disable_pet_auto_activate(); });
    guarded([] { memsafe::note_transition(DEATH_SETTLE_REASON, DEATH_SETTLE); });

    const HealthSwitches captured = prev;
    start_recovery_hook()(RECOVERY_THREAD, [evt, captured] { do_recovery(evt, captured); });
}

}  // namespace

CORVEL_HOOK(note_death_hook, void(), [] {})
CORVEL_HOOK(after_first_respawn_hook, void(), [] {})
CORVEL_HOOK(stand_down_hook, void(), [] { keyboard::close_key_downs(true); })
CORVEL_HOOK(start_recovery_hook, std::shared_ptr<threads::Thread>(std::string, std::function<void()>),
            [](std::string name, std::function<void()> body) {
                return threads::start_daemon(std::move(name), std::move(body));
            })

Event& death_again() { return death_state().death_again; }
Event& respawn_done() { return death_state().respawn_done; }
double death_started_at() { return death_state().started_at.load(); }
void set_death_started_at(double t) { death_state().started_at.store(t); }

void on_death(const RegexMatch& line, const std::shared_ptr<actions::ResurrectEvent>& evt) {
    DeathState& s = death_state();
    const bool via_menu = text::lower(line.group(0)).find(RESPAWN_MENU_MARK) != std::string::npos;
    if (!evt->event.is_set()) {  // a recovery runs: only a menu line once the respawn took is a new death
        // A prompt the game says again while the menu waits is no new death: only one after a sign
        // of life is.
        if (via_menu && respawn_took()) {
            quietly("death", "tell the position reader of the death", [] { navigation::note_death_heard(); });
            s.last_death_at.store(clock::monotonic());
            s.death_again.set();
            if (s.resuming.load()) publish_walk_home_death();
        }
        return;
    }
    if (!via_menu) {
        const std::optional<long long> hp = memory_hp();
        if (hp && *hp > REPLAY_HP_ABOVE) {
            log_quietly("ignored a 'you were killed' line \u2014 memory HP reads " + std::to_string(*hp) +
                        " (alive); this is a re-read of old chat history, not a death");
            return;
        }
    }

    HealthSwitches prev;
    bool switches_read = false;
    // Left half accepted, the cleared event and the recovering flag would make chat, the patrol and
    // every menu flow stand aside for the rest of the process: a failed acceptance gives them back.
    const auto undo = [&] {
        if (switches_read) restore_switches(prev);
        shared_state::death_recovering().clear();
        evt->event.set();
    };
    try {
        accept_death(line, evt, prev, switches_read);
    } catch (const ScriptExit&) {
        undo();
        throw;
    } catch (...) {
        log_quietly("could not start the death recovery (" + describe_current().printable +
                    ") \u2014 the menus and the health switches are given back; this death is not resurrected");
        undo();
    }
}

namespace {

std::shared_ptr<actions::ResurrectEvent> arm_auto_resurrect(actions::ResumeRoutine on_resume) {
    shared_state::death_recovering().clear();
    DeathState& s = death_state();
    std::lock_guard g(s.m);
    if (s.kill_handler) {
        if (std::shared_ptr<actions::ResurrectEvent> evt = actions::auto_resurrect_event()) {
            evt->set_on_resume(std::move(on_resume));
            return evt;
        }
    }
    auto evt = std::make_shared<actions::ResurrectEvent>();
    evt->event.set();
    evt->set_on_resume(std::move(on_resume));
    actions::publish_auto_resurrect_event(evt);
    const speech::Callback handler = [evt](const RegexMatch& m) { on_death(m, evt); };
    s.kill_handler = speech::add_handler(KILL_LINE_PATTERN, handler);
    s.menu_handler = speech::add_handler(RESPAWN_MENU_PATTERN, handler);
    return evt;
}

}  // namespace

std::shared_ptr<actions::ResurrectEvent> enable_auto_resurrect(actions::ResumeRoutine on_resume) {
    std::shared_ptr<actions::ResurrectEvent> evt = arm_auto_resurrect(std::move(on_resume));
    death_watch_armed();  // a character that lies dead already goes to the recovery now
    return evt;
}

void disable_auto_resurrect() {
    DeathState& s = death_state();
    std::lock_guard g(s.m);
    if (s.kill_handler) {
        speech::remove_handler(*s.kill_handler);
        s.kill_handler.reset();
    }
    if (s.menu_handler) {
        speech::remove_handler(*s.menu_handler);
        s.menu_handler.reset();
    }
}

bool auto_resurrect_armed() {
    std::lock_guard g(death_state().m);
    return static_cast<bool>(death_state().kill_handler);
}

namespace {
// The death recovery stays armed from run to run, as the script left it; a fresh process has it off,
// with no death heard.
void reset_death_state() {
    disable_auto_resurrect();
    DeathState& s = death_state();
    s.death_again.clear();
    s.respawn_done.clear();
    s.started_at.store(0.0);
    s.last_death_at.store(0.0);
    s.resuming.store(false);
    s.walk_home_published.store(false);
}
}  // namespace

CORVEL_STATE_RESETS("session", nullptr, reset_death_state)

}  // namespace corvel::session
