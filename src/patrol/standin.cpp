// Until the hazard zones and the picker exist: no hazard is declared and mob hunting never comes
// on.
#include "patrol/candidates.h"
#include "patrol/patrol.h"
#include "patrol/picker.h"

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
std::optional<SpinView> spin_candidates(const wire::EntitySnapshot&) { return std::nullopt; }
std::optional<std::string> spin_reason() { return std::nullopt; }

}  // namespace corvel::patrol
