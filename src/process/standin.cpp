// Until the process watcher and the recovery exist: no relaunch, no recovery. The login routine is
// kept, so whoever asks for it gets what the run start handed over.
#include <mutex>

#include "process/process.h"

namespace corvel::process {

namespace {
struct State {
    std::mutex m;  // leaf
    LoginCallback login;
};
State& state() {
    static State& s = *new State;  // never destroyed: the disconnect ladder may ask during exit
    return s;
}
}  // namespace

void set_login_callback(LoginCallback fn) {
    std::lock_guard g(state().m);
    state().login = std::move(fn);
}

LoginCallback login_callback() {
    std::lock_guard g(state().m);
    return state().login;
}

void enable_restart(const std::optional<std::string>&) {}
void disable_restart() {}
bool is_recovering() { return false; }

CORVEL_HOOK(restart_enabled_hook, bool(), [] { return false; })
CORVEL_HOOK(restart_now_hook, bool(), [] { return false; })
CORVEL_HOOK(restart_and_login_hook, bool(bool), [](bool) { return false; })  // nothing to relaunch with

}  // namespace corvel::process
