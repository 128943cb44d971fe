#pragma once
// The actions module: the game menus and the actions core, one header per area (the menu core:
// actions/menus.h, actions/radar.h, actions/npc_range.h, actions/panels.h, actions/find_object.h,
// actions/target_line.h, actions/coordination.h, actions/menu_pause_ops.h, with what it asks of others
// in actions/menu_hooks.h; actions/session_identity.h, actions/menu_flags.h). This header holds what
// belongs to the module as a whole.
#include "base/sync.h"

namespace corvel::actions {

// Serialises the flows that drive the game's team menu and the character-panel read.
Lock& team_lock();

// Installs the actions' answers into the modules below (the problem report's identity reader).
void install_hooks();

}  // namespace corvel::actions
