// Until the statistics start and speak their summary: nothing starts them (a real run fills no
// record) and there is no summary.
#include "stats/stats.h"

namespace corvel::stats {

void start() {}

CORVEL_HOOK(speak_summary_hook, std::string(), [] { return std::string(); })

}  // namespace corvel::stats
