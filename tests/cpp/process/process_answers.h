#pragma once
#include "process/process.h"
#include "shared_state/game_recovery.h"
#include "window/window.h"

namespace corvel::testing {

// Process supervision's answers in the hooks below it, as the package's load sets them, for one
// fixture's life (the module's own watcher, freeze check and recovery ask through those hooks too);
// then the fallbacks again, after every seam a test put over them is gone.
struct ProcessAnswers {
    ProcessAnswers() { process::set_relaunch_answers(); }
    ~ProcessAnswers() {
        window::game_process_alive_hook().set({});
        shared_state::restart_enabled_hook().set({});
        shared_state::restart_and_login_hook().set({});
        shared_state::restart_now_hook().set({});
        shared_state::kill_cooldown_active_hook().set({});
        shared_state::read_silence_is_network_hook().set({});
        shared_state::game_recovering_hook().set({});
    }
};

}  // namespace corvel::testing
