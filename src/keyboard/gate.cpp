// The keyboard's own answer to "may this thread press a key now": a key-down of an errand that a death
// or a relaunch overtook, or of any thread but the recovery's own while a relaunch or a login walk
// runs, never reaches the game. Key-ups always go: a key that went down must come up.
#include <mutex>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/threads.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"

namespace corvel::keyboard {

namespace {

// The refusals already logged: one line per errand and cause (per relaunch for a thread without one).
struct Logged {
    std::mutex mu;  // leaf
    std::set<std::tuple<shared_state::ThreadIdent, long long, std::string>> seen;
};

Logged& logged() {
    static Logged& l = *new Logged;
    return l;
}

bool first_refusal(const shared_state::KeySource& who, const std::string& cause) {
    Logged& l = logged();
    std::lock_guard g(l.mu);
    if (l.seen.size() > 512) l.seen.clear();  // old errands' entries: a second line at worst
    const long long errand = who.errand != 0 ? who.errand : -shared_state::relaunch_generation();
    return l.seen.emplace(who.thread, errand, cause).second;
}

}  // namespace

bool detail::key_down_refused(const shared_state::KeySource& who, int code) {
    const std::optional<std::string> cause = shared_state::key_down_refusal(who);
    if (!cause) return false;
    if (first_refusal(who, *cause))
        quietly("keyboard", "log a refused key", [&] {
            logger::log_every("keyboard",
                              fmt::format("not pressing vk={} on thread '{}' \u2014 a {} overtook it; the keys are "
                                          "the recovery's now",
                                          code, threads::current_name(), *cause),
                              "keyboard.refused." + *cause, 2.0);
        });
    return true;
}

bool detail::key_down_refused_here(int code) { return key_down_refused(shared_state::key_source_here(), code); }

namespace {
// The refusals logged name errands by their serial, which a fresh process counts from the start again.
void forget_logged_refusals() {
    Logged& l = logged();
    std::lock_guard g(l.mu);
    l.seen.clear();
}
}  // namespace

CORVEL_STATE_RESETS("keyboard", nullptr, forget_logged_refusals)

}  // namespace corvel::keyboard
