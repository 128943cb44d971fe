#include "shared_state/errands.h"

#include <atomic>

#include "base/clock.h"
#include "base/state_resets.h"
#include "shared_state/game_recovery.h"
#include "shared_state/position.h"

namespace corvel::shared_state {

namespace {

struct ErrandState {
    Event death_recovering;
    std::atomic<long long> death_generation{0};
    std::atomic<long long> relaunch_generation{0};
    std::atomic<ThreadIdent> relaunch_thread{0};  // 0: no relaunch runs
    std::atomic<long long> errand_serial{0};
    std::atomic<bool> game_closed{false};
    std::atomic<double> dead_at{0.0};   // the character last seen dead
    std::atomic<double> alive_at{0.0};  // the character last seen alive by its HP
    std::atomic<bool> agent_out{false};
};

ErrandState& errand_state() {
    static ErrandState& s = *new ErrandState;  // never destroyed: walkers may ask during exit
    return s;
}

thread_local bool t_token_held = false;
thread_local long long t_death_gen = 0;
thread_local long long t_relaunch_gen = 0;
// The keyboard's part, which a walk token holds too.
thread_local bool t_keys_held = false;
thread_local long long t_keys_death_gen = 0;
thread_local long long t_keys_relaunch_gen = 0;
thread_local long long t_keys_errand = 0;

// Takes the keyboard's part for this thread unless an outer token holds it; true when it did.
bool take_keys_part() {
    if (t_keys_held) return false;
    t_keys_death_gen = death_generation();
    t_keys_relaunch_gen = relaunch_generation();
    t_keys_errand = errand_state().errand_serial.fetch_add(1) + 1;
    t_keys_held = true;
    return true;
}

void reset_character_seen() {
    errand_state().dead_at.store(0.0);
    errand_state().alive_at.store(0.0);
}

}  // namespace

CORVEL_STATE_RESETS("shared_state", reset_character_seen, nullptr)

void note_character_dead() { errand_state().dead_at.store(clock::monotonic()); }
void note_character_alive() { errand_state().alive_at.store(clock::monotonic()); }
double character_dead_at() { return errand_state().dead_at.load(); }

bool character_known_dead() {
    const double dead = errand_state().dead_at.load();
    if (dead == 0.0) return false;
    return errand_state().alive_at.load() < dead && position().spoken_pos_time.load() <= dead;
}

Event& death_recovering() { return errand_state().death_recovering; }
bool is_death_recovering() { return errand_state().death_recovering.is_set(); }
long long death_generation() { return errand_state().death_generation.load(); }

void begin_death_round() {
    errand_state().death_generation.fetch_add(1);
    errand_state().death_recovering.set();
}

bool death_ends_walk(long long token) { return is_death_recovering() || death_generation() != token; }

long long relaunch_generation() { return errand_state().relaunch_generation.load(); }

RelaunchMark::RelaunchMark() {
    // The generation first: a thread that sees the relaunch running also sees its generation.
    errand_state().relaunch_generation.fetch_add(1);
    errand_state().relaunch_thread.store(current_thread_ident());
}

RelaunchMark::~RelaunchMark() { errand_state().relaunch_thread.store(0); }

void set_game_closed(bool closed) {
    if (closed && !errand_state().game_closed.load()) errand_state().relaunch_generation.fetch_add(1);
    errand_state().game_closed.store(closed);
}

bool game_closed() { return errand_state().game_closed.load(); }

bool relaunch_running() { return errand_state().relaunch_thread.load() != 0; }

bool relaunch_is_mine() {
    const ThreadIdent owner = errand_state().relaunch_thread.load();
    return owner != 0 && owner == current_thread_ident();
}

ErrandToken::ErrandToken() : outer_(!t_token_held), keys_(take_keys_part()) {
    if (!outer_) return;
    t_death_gen = death_generation();
    t_relaunch_gen = relaunch_generation();
    t_token_held = true;
}

ErrandToken::~ErrandToken() {
    if (outer_) t_token_held = false;
    if (keys_) t_keys_held = false;
}

WalkToken::WalkToken() : keys_(take_keys_part()) {}

WalkToken::~WalkToken() {
    if (keys_) t_keys_held = false;
}

const char* errand_end_cause() {
    if (t_token_held ? death_ends_walk(t_death_gen) : is_death_recovering()) return "death";
    if (t_token_held && relaunch_generation() != t_relaunch_gen) return "recovery";
    if (game_recovering()) return "recovery";
    if (login_in_progress.is_set() && !login_walk_is_mine()) return "recovery";
    return "";
}

bool errand_ends() { return *errand_end_cause() != '\0'; }

bool errand_ends_here() { return t_token_held && errand_ends(); }

KeySource key_source_here() {
    KeySource s;
    s.thread = current_thread_ident();
    if (!t_keys_held) return s;
    s.has_token = true;
    s.death_gen = t_keys_death_gen;
    s.relaunch_gen = t_keys_relaunch_gen;
    s.errand = t_keys_errand;
    return s;
}

namespace {

// The relaunch's own thread and the login walk's own thread press the keys of the recovery.
bool is_recovery_thread(ThreadIdent thread) {
    const ThreadIdent relauncher = errand_state().relaunch_thread.load();
    const bool login_walker = login_in_progress.is_set() && login_thread_ident() == thread;
    return (relauncher != 0 && relauncher == thread) || login_walker;
}

// A death or a relaunch since the token of `source`.
const char* overtaken_by(const KeySource& source) {
    if (!source.has_token) return nullptr;
    if (death_generation() != source.death_gen) return "death";
    if (relaunch_generation() != source.relaunch_gen) return "relaunch";
    return nullptr;
}

}  // namespace

std::optional<std::string> key_down_refusal(const KeySource& source) {
    if (is_recovery_thread(source.thread)) return std::nullopt;
    if (errand_state().relaunch_thread.load() != 0) return "relaunch";
    if (game_closed()) return "closed game";
    if (login_in_progress.is_set()) return "login walk";
    if (agent_out()) return "silent agent";
    if (const char* event = overtaken_by(source)) return event;
    return std::nullopt;
}

bool keys_overtaken_here() {
    const KeySource source = key_source_here();
    return !is_recovery_thread(source.thread) && overtaken_by(source) != nullptr;
}

void set_agent_out(bool on) {
    if (on && !errand_state().agent_out.load()) errand_state().relaunch_generation.fetch_add(1);
    errand_state().agent_out.store(on);
}
bool agent_out() { return errand_state().agent_out.load(); }

namespace detail {

void forget_errand_state_for_tests() {
    errand_state().death_recovering.clear();
    errand_state().relaunch_thread.store(0);
    errand_state().game_closed.store(false);
    errand_state().agent_out.store(false);
}

}  // namespace detail

// A death recovery or a relaunch a test left marked; the generations only count up (a token compares
// against them), so they stay.
CORVEL_STATE_RESETS("shared_state", nullptr, detail::forget_errand_state_for_tests)

}  // namespace corvel::shared_state
