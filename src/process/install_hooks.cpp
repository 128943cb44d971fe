#include "navigation/hooks.h"
#include "patrol/neighbours.h"
#include "process/process.h"

namespace corvel::process {

void install_hooks() {
    navigation::game_process_alive_hook().set([] { return game_process_alive(); });
    navigation::restart_and_login_hook().set([](bool force) { return restart_and_login(force); });
    patrol::neighbours::process_is_recovering_hook().set([] { return is_recovering(); });
    patrol::neighbours::restart_enabled_hook().set([] { return restart_enabled(); });
}

}  // namespace corvel::process
