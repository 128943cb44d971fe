// Until the process watcher and the recovery exist: no relaunch, no recovery. The login routine is
// kept, so whoever asks for it gets what the run start handed over.
#include <mutex>

#include "process/process.h"

namespace corvel::process {

namespace {
struct StandinState {
    std::mutex m;  // leaf
    LoginCallback login;
};
StandinState& standin_state() {
    static StandinState& s = *new StandinState;  // never destroyed: the disconnect ladder may ask during exit
    return s;
}
}  // namespace

void set_login_callback(LoginCallback fn) {
    std::lock_guard g(standin_state().m);
    standin_state().login = std::move(fn);
}

LoginCallback login_callback() {
    std::lock_guard g(standin_state().m);
    return standin_state().login;
}

void enable_restart(const std::optional<std::string>&) {}
void disable_restart() {}
bool is_recovering() { return false; }

CORVEL_HOOK(restart_enabled_hook, bool(), [] { return false; })
CORVEL_HOOK(restart_now_hook, bool(), [] { return false; })
CORVEL_HOOK(restart_and_login_hook, bool(bool), [](bool) { return false; })  // nothing to relaunch with

}  // namespace corvel::process
