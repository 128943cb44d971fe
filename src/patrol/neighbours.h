#pragma once
// What the patrol asks of session life, process supervision, the statistics and the NPC shops.
// Those subsystems are not built yet; patrol/neighbours.cpp gives the smallest honest answers, and
// each subsystem's issue replaces its share with the real call.
#include <memory>
#include <string_view>

#include "base/sync.h"

namespace corvel::patrol::neighbours {

// ---- session life ----
// Mounts (true) or dismounts (false) the fusion beast; true when the character ends up as asked.
bool set_fusion_beast(bool mount);
bool fb_mounted();
void maybe_finish_public_farm();
// The death recovery's event: set while no recovery runs. None while nothing recovers deaths.
std::shared_ptr<Event> auto_resurrect_event();

// ---- script chores ----
void xp_card_auto_resume();

// ---- process supervision ----
bool read_silence_is_network();
bool kill_cooldown_active();
bool restart_and_login(bool force);
void clear_network_hold();

// ---- statistics ----
void set_result(std::string_view result);
void note_restock_trip();
// One opened chest.
void note_chest();

// ---- NPC shops ----
// True when the character stands in the world with nothing open (closing what is open first).
bool ensure_in_the_world(std::string_view why);

}  // namespace corvel::patrol::neighbours
