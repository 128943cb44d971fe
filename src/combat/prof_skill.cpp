#include "combat/prof_skill.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "base/state_resets.h"
#include "combat/combat.h"
#include "combat/binding.h"
#include "actions/coordination.h"
#include "combat/hooks.h"
#include "navigation/hooks.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"
#include "navigation/goposition.h"

namespace corvel::combat {

namespace {

constexpr const char* RESULT_PATTERN = R"(\b(worthless|lesser|medium|higher|excellent|premium|superior|inferior)\b)";

struct ProfSkillState {
    std::atomic<bool> done{false};
    std::atomic<long long> uses{0}, harvests{0}, learn_left{8};
    std::atomic<double> press_at{0.0};
    std::mutex mu;
    std::optional<CorpseTile> corpse;  // guarded by mu
    bool result_handler = false, done_handler = false;  // guarded by mu; kept for the process
};

ProfSkillState& prof_skill_state() {
    static ProfSkillState& s = *new ProfSkillState;  // never destroyed: the speech thread may still call in at exit
    return s;
}

std::string fixed0(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

void plog(const std::string& msg, const logger::Speak& sp = {}) {
    quietly("prof", "log a profession line", [&] { logger::log("prof", msg, sp); });
}

void plog_every(const std::string& msg, const char* key, double gap) {
    quietly("prof", "log a profession line", [&] { logger::log_every("prof", msg, key, gap, logger::EVENT); });
}

std::string prof_key() { return text::strip(config::get("prof_skill_key", "")); }

// Walks to the corpse with the walk pause held, so the patrol stands still meanwhile, and leaves
// the pause as it found it: the fight that holds it releases it itself. The fight flag and the walk
// pause do not hold this walk back.
void step_to(const CorpseTile& c) {
    const bool held_before = actions::nav_paused();
    if (!held_before) actions::claim_nav_pause();
    const long long claim = actions::nav_pause_gen();
    struct WalkScope {
        bool claimed;
        long long claim;
        WalkScope(bool c, long long g) : claimed(c), claim(g) { actions::set_walks_through_pause_here(true); }
        ~WalkScope() {
            actions::set_walks_through_pause_here(false);
            if (claimed && actions::nav_pause_gen() == claim) actions::set_nav_paused(false);  // a newer claim keeps its own
        }
    } scope{!held_before, claim};
    try {
        navigation::goposition(c.x, c.y, std::nullopt, PROF_SKILL_WALK_TIMEOUT);
    } catch (const std::exception&) {
        quiet_error_here("prof", "walk to the corpse");  // the distance decides
    }
}

}  // namespace

bool corpse_walk_on_this_thread() { return actions::walks_through_pause_here(); }

std::optional<CorpseTile> corpse_tile(std::optional<long long> eid) {
    try {
        auto snap = navigation::snap_cached_hook()(0.3, true, "mobsnap");
        if (!snap || !eid) return std::nullopt;
        const double scale = hunt_scale_hook()();
        const TilePos here = shared_state::current_position();
        if (!(scale > 0) || here.x <= 0 || here.y <= 0) return std::nullopt;
        auto at = [&](long long wx, long long wy, std::string_view name) {
            return CorpseTile{
                static_cast<int>(text::round_half_even(here.x + double(wx - snap->self.wx) / scale)),
                static_cast<int>(text::round_half_even(here.y + double(wy - snap->self.wy) / scale)),
                std::string(name)};
        };
        for (const wire::MobEntry& m : snap->mobs)
            if (m.id == *eid) return at(m.wx, m.wy, m.name);
        for (const wire::OtherEntity& o : class0_monsters_hook()(*snap))
            if (o.id == *eid) return at(o.wx, o.wy, o.name);
    } catch (const std::exception&) {
        quiet_error_here("prof", "find the corpse");  // no corpse: the remembered one, or a press at once
    }
    return std::nullopt;
}

double yards_to(const CorpseTile& t) {
    const TilePos here = shared_state::current_position();
    return std::hypot(double(here.x - t.x), double(here.y - t.y));
}

void note_corpse(int x, int y, const std::string& name) {
    std::lock_guard g(prof_skill_state().mu);
    prof_skill_state().corpse = CorpseTile{x, y, name};
}

void reset_prof_corpse() {
    std::lock_guard g(prof_skill_state().mu);
    prof_skill_state().corpse.reset();
}

std::optional<CorpseTile> prof_corpse() {
    std::lock_guard g(prof_skill_state().mu);
    return prof_skill_state().corpse;
}

bool prof_skill_exhausted() { return prof_skill_state().done.load(); }

ProfCounts prof_counts() {
    ProfSkillState& s = prof_skill_state();
    return {s.uses.load(), s.harvests.load(), s.learn_left.load(), s.done.load(), s.press_at.load()};
}

bool use_prof_skill_after_kill(std::optional<long long> eid) {
    ProfSkillState& s = prof_skill_state();
    if (s.done.load()) return false;
    const std::string key = prof_key();
    if (key.empty()) return false;
    std::optional<CorpseTile> corpse = corpse_tile(eid ? eid : grind_eid());
    if (corpse)
        note_corpse(corpse->x, corpse->y, corpse->name);
    else
        corpse = prof_corpse();
    if (corpse && yards_to(*corpse) > PROF_SKILL_YARDS) {
        plog("corpse of " + (corpse->name.empty() ? std::string("it") : text::bare_name(corpse->name)) + " is " +
             fixed0(yards_to(*corpse)) + " yards away and the profession skill needs " + fixed0(PROF_SKILL_YARDS) +
             " \u2014 stepping in before pressing " + text::repr(key));
        step_to(*corpse);
        const double left = yards_to(*corpse);
        if (left > PROF_SKILL_YARDS) {
            plog_every("gave up reaching the corpse (" + fixed0(left) + " yards, needs " + fixed0(PROF_SKILL_YARDS) +
                           ") \u2014 not pressing the key at nothing",
                       "prof.unreachable", 120.0);
            return false;
        }
    }
    try {
        keyboard::keypress(key);
        s.press_at.store(clock::monotonic());
        const long long uses = s.uses.fetch_add(1) + 1;
        const std::string at =
            corpse ? " at (" + std::to_string(corpse->x) + ", " + std::to_string(corpse->y) + ")" : std::string();
        plog_every("profession skill " + text::repr(key) + " used on the corpse" + at + " (" + std::to_string(uses) +
                       " presses, " + std::to_string(s.harvests.load()) + " confirmed harvests this session)",
                   "prof.use", 120.0);
    } catch (const std::exception&) {
        quiet_error_here("prof", "press the profession key");
        return false;
    }
    return true;
}

void note_prof_harvest(const std::string& quality, const std::string& line) {
    ProfSkillState& s = prof_skill_state();
    if (shared_state::pause_background.is_set()) return;
    const double at = s.press_at.load();
    if (at == 0.0 || clock::monotonic() - at > PROF_SKILL_RESULT_WINDOW) return;
    const long long harvests = s.harvests.fetch_add(1) + 1;
    const std::string got = text::strip(quality);
    if (s.learn_left.load() > 0) {
        s.learn_left.fetch_sub(1);
        plog("HARVESTED (" + got + ") \u2014 full line as the game said it: " + text::repr(text::strip(line)) +
             " (transcribing the first few so the wording is on record)");
    } else {
        plog_every("harvested " + got + " (" + std::to_string(harvests) + " harvests from " +
                       std::to_string(s.uses.load()) + " presses this session)",
                   "prof.got", 60.0);
    }
}

void note_prof_skill_exhausted() {
    ProfSkillState& s = prof_skill_state();
    if (s.done.exchange(true)) return;
    plog("the game says vitality is spent \u2014 that is the profession skill done for this session (" +
             std::to_string(s.uses.load()) + " uses). Not pressing it again.",
         {.also_speak = true, .speak_text = "Profession skill finished."});
}

void enable_prof_skill() {
    const std::string key = prof_key();
    if (key.empty()) return;
    ProfSkillState& s = prof_skill_state();
    bool add_result = false, add_done = false;
    std::string phrase;
    {
        std::lock_guard g(s.mu);
        if (!s.result_handler) add_result = s.result_handler = true;
        if (!s.done_handler) {
            phrase = text::strip(config::get("prof_skill_done_phrase", "lack of vitality"));
            if (!phrase.empty()) add_done = s.done_handler = true;
        }
    }
    if (add_result)
        speech::add_handler(RESULT_PATTERN, [](const RegexMatch& m) { note_prof_harvest(m.group(1), m.string()); });
    if (add_done) {
        speech::add_handler(phrase, [](const RegexMatch&) { note_prof_skill_exhausted(); });
        plog("profession skill armed on " + text::repr(key) + ": pressed on a corpse within " + fixed0(PROF_SKILL_YARDS) +
             " yards, counted as a harvest when the game names a worthless/lesser/medium/higher/excellent/premium "
             "item, and stopped on " + text::repr(phrase));
    }
}

void reset_prof_skill_state() {
    ProfSkillState& s = prof_skill_state();
    s.done.store(false);
    s.uses.store(0);
    s.harvests.store(0);
    s.learn_left.store(8);
    s.press_at.store(0.0);
    reset_prof_corpse();
}

CORVEL_STATE_RESETS("combat", reset_prof_skill_state, nullptr)

}  // namespace corvel::combat
