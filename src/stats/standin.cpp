// Until the statistics count a run: nothing starts them, the brackets have no run to add to, and
// there is no summary and no kill count.
#include "stats/stats.h"

namespace corvel::stats {

void start() {}

CORVEL_HOOK(note_paused_hook, void(bool), [](bool) {})
CORVEL_HOOK(note_locked_hook, void(bool), [](bool) {})
CORVEL_HOOK(speak_summary_hook, std::string(), [] { return std::string(); })
CORVEL_HOOK(kills_hook, std::optional<long long>(), []() -> std::optional<long long> { return std::nullopt; })

}  // namespace corvel::stats
