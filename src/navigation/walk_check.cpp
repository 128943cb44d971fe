#include "navigation/walk_check.h"

#include <atomic>
#include <mutex>

#include "base/state_resets.h"

namespace corvel::navigation {

namespace {

constexpr shared_state::ThreadIdent kNoOwner = 0;

struct WalkCheckState {
    std::mutex m;  // leaf: guards the check pointer and the hit text for a few statements
    std::shared_ptr<const WalkCheck> check;
    std::optional<std::string> hit;
    std::atomic<shared_state::ThreadIdent> owner{kNoOwner};
};

WalkCheckState& walk_check_state() {
    static WalkCheckState& s = *new WalkCheckState;  // never destroyed: a walk may still ask during exit
    return s;
}

}  // namespace

void set_walk_check(std::shared_ptr<const WalkCheck> check) {
    if (check && !*check) check.reset();
    std::lock_guard g(walk_check_state().m);
    walk_check_state().check = std::move(check);
}

void set_walk_check_owner(std::optional<shared_state::ThreadIdent> owner) {
    walk_check_state().owner.store(owner.value_or(kNoOwner));
}

void arm_walk_check(WalkCheck check) {
    set_walk_check_owner(shared_state::current_thread_ident());
    set_walk_check(std::make_shared<const WalkCheck>(std::move(check)));
}

void disarm_walk_check() {
    set_walk_check(nullptr);
    set_walk_check_owner(std::nullopt);
}

std::shared_ptr<const WalkCheck> walk_check() {
    std::lock_guard g(walk_check_state().m);
    return walk_check_state().check;
}

std::optional<shared_state::ThreadIdent> walk_check_owner() {
    const auto o = walk_check_state().owner.load();
    if (o == kNoOwner) return std::nullopt;
    return o;
}

bool walk_check_owned_here() {
    const auto o = walk_check_state().owner.load();
    return o != kNoOwner && o == shared_state::current_thread_ident();
}

std::optional<std::string> run_walk_check() {
    const std::shared_ptr<const WalkCheck> check = walk_check();  // read once: a racing disarm runs it at most once more
    if (!check) return std::nullopt;
    if (!walk_check_owned_here()) return std::nullopt;
    std::optional<std::string> why;
    try {
        why = (*check)();
    } catch (const std::exception&) {
        // A failing check counts as "walk on", neither logged nor recorded: the hook is polled several
        // times a second and a broken one must not flood the log or stop the walk.
        return std::nullopt;
    }
    if (why && !why->empty()) {
        std::lock_guard g(walk_check_state().m);
        walk_check_state().hit = *why;
    }
    return why;
}

std::optional<std::string> walk_check_hit() {
    std::lock_guard g(walk_check_state().m);
    return walk_check_state().hit;
}

void set_walk_check_hit(std::optional<std::string> hit) {
    std::lock_guard g(walk_check_state().m);
    walk_check_state().hit = std::move(hit);
}

void clear_walk_check_hit() { set_walk_check_hit(std::nullopt); }

void reset_walk_check() {
    disarm_walk_check();
    clear_walk_check_hit();
}

CORVEL_STATE_RESETS("navigation", nullptr, reset_walk_check)

}  // namespace corvel::navigation
