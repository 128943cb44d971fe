// Until repair exists: nothing is armed and nothing repairs.
#include "repair/repair.h"

namespace corvel::repair {

void enable_repair(long long) {}
bool repair_active() { return false; }
bool repair_running() { return false; }

}  // namespace corvel::repair
