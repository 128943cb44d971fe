// Until session life, process supervision, the statistics and the NPC shops exist: no beast is
// ridden, no death recovery runs, nothing can restart the game, nothing is counted, and the
// character is taken to stand in the world already.
#include "patrol/neighbours.h"

namespace corvel::patrol::neighbours {

bool set_fusion_beast(bool mount) { return !mount; }
bool fb_mounted() { return false; }
void maybe_finish_public_farm() {}
std::shared_ptr<Event> auto_resurrect_event() { return nullptr; }

void xp_card_auto_resume() {}

bool read_silence_is_network() { return false; }
bool kill_cooldown_active() { return false; }
bool restart_and_login(bool) { return false; }
void clear_network_hold() {}

void set_result(std::string_view) {}
void note_restock_trip() {}
void note_chest() {}

bool ensure_in_the_world(std::string_view) { return true; }

}  // namespace corvel::patrol::neighbours
