// Until the health thread exists: nothing is counted, so there is nothing to reset, no thread to
// start or stop, and no HP reading yet.
#include "health/health.h"

namespace corvel::health {

void start() {}
void stop() {}
void reset_run_counters() {}

CORVEL_HOOK(hp_current_hook, long long(), [] { return 0LL; })

}  // namespace corvel::health
