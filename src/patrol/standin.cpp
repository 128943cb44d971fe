// Until the hazard zones, the picker, camp mode and the patrol watchdog exist: no hazard is
// declared, mob hunting never comes on, no camp is ever held and no watchdog watches a patrol.
#include "patrol/camp.h"
#include "patrol/patrol.h"
#include "patrol/picker.h"
#include "patrol/watchdog.h"

namespace corvel::patrol {

void reset_hazard_zones() {}

bool enable_mob_hunt(const std::optional<std::string>&, const std::optional<std::vector<std::string>>&) {
    return false;
}
void disable_mob_hunt() {}
void spin_reset() {}
std::optional<TilePos> hunt_nearest_tile(std::string_view, const std::optional<TileRect>&) { return std::nullopt; }
std::optional<std::string> hunt_last_id() { return std::nullopt; }
std::optional<HuntPick> hunt_last_pick() { return std::nullopt; }
std::optional<TilePos> last_chest_tile() { return std::nullopt; }
void go_open_chest(std::string_view) {}
void hunt_note_result(std::string_view, bool, bool) {}
void spin_arm(std::string_view, const std::optional<HuntPick>&, const std::optional<TileRect>&,
              const std::optional<std::string>&) {}
void spin_disarm() {}
std::optional<std::string> spin_reason() { return std::nullopt; }

bool camp_enter(PatrolCall&) { return false; }
void camp_tick(PatrolCall&) {}
void camp_bail(PatrolCall&, const char*) {}

std::shared_ptr<threads::Thread> start_patrol_watchdog(PatrolCall&) { return nullptr; }

}  // namespace corvel::patrol
