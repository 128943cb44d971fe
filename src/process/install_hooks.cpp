#include "navigation/hooks.h"
#include "process/process.h"

namespace corvel::process {

void install_hooks() {
    navigation::game_process_alive_hook().set([] { return game_process_alive(); });
}

}  // namespace corvel::process
