// Until the process watcher exists: no relaunch, no recovery, and the game process is the game
// window (it lives while its window does). The login routine is kept, so whoever asks for it gets
// what the run start handed over.
#include <mutex>

#include "process/process.h"
#include "window/window.h"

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

CORVEL_HOOK(game_process_alive_hook, bool(), [] { return window::is_game_running(); })
CORVEL_HOOK(restart_enabled_hook, bool(), [] { return false; })
CORVEL_HOOK(restart_now_hook, bool(), [] { return false; })
CORVEL_HOOK(restart_and_login_hook, bool(bool), [](bool) { return false; })  // nothing to relaunch with
CORVEL_HOOK(host_internet_up_hook, bool(double), [](double) { return true; })  // no probe: never stops a login

}  // namespace corvel::process
