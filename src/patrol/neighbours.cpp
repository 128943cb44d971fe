// Until process supervision and the statistics exist: nothing can restart the game and nothing is
// counted. What is built above the patrol
// (process supervision's recovery flag and relaunch switch, the statistics' kills, run control's
// stop) is installed into the hooks by those modules when they load.
#include "patrol/neighbours.h"

namespace corvel::patrol::neighbours {

CORVEL_HOOK(maybe_finish_public_farm_hook, void(), [] {})

CORVEL_HOOK(xp_card_auto_resume_hook, void(), [] {})

CORVEL_HOOK(clear_network_hold_hook, void(SilenceWatchState&, bool), [](SilenceWatchState&, bool) {})

CORVEL_HOOK(set_result_hook, void(std::string_view), [](std::string_view) {})
CORVEL_HOOK(note_restock_trip_hook, void(bool), [](bool) {})
CORVEL_HOOK(stats_kills_hook, std::optional<long long>(), []() -> std::optional<long long> { return std::nullopt; })
CORVEL_HOOK(note_chest_hook, void(), [] {})


}  // namespace corvel::patrol::neighbours
