#include "navigation/hooks.h"
#include "process/process.h"

namespace corvel::process {

void install_hooks() {
    navigation::game_process_alive_hook().set([] { return game_process_alive(); });
    navigation::restart_and_login_hook().set([](bool force) { return restart_and_login(force); });
}

}  // namespace corvel::process
