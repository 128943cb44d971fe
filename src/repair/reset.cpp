// The repair module's state as it was at load, for tests (nothing resets it between runs).
#include "repair/broken.h"
#include "base/state_resets.h"
#include "repair/methods.h"
#include "repair/names.h"
#include "repair/repair.h"
#include "repair/worker.h"

namespace corvel::repair::detail {

void reset_repair_state() {
    disable_repair();
    set_repair_mode(-1);
    publish_aliases(nullptr);
    publish_ignore_items(nullptr);
    repair_running().clear();
    set_repair_active(false);
    reset_repair_backoff();
    reset_repair_fail_count();
    reset_broken_state();
}

CORVEL_STATE_RESETS("repair", nullptr, reset_repair_state)

}  // namespace corvel::repair::detail
