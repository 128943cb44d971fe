// The spawn clock's answers to the modules below it (the patrol's picker, relocation and camp).
#include "actions/hooks.h"
#include "respawn/respawn.h"

namespace corvel::respawn {

void install_hooks() {
    // The combat worker stamps the death of each bound entity it killed.
    actions::spawn_kill_confirmed_hook().set(
        [](long long eid, const std::string& region) { note_kill_confirmed(eid, region); });
}

}  // namespace corvel::respawn
