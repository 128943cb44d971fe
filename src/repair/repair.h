#pragma once
// Equipment repair.
//
//   repair::enable_repair(1);                  // repair through the repair-all confirmation
//   if (repair::repair_active()) hold_still();
//
// Not built yet: repair/standin.cpp arms nothing, never repairs, and names the tool by its setting.
#include <string>

namespace corvel::repair {

// Arms repair watching: 0 stops the run on the game's damage warning, 1 repairs through the
// repair-all confirmation, 2 item by item. Replaces its earlier handlers.
void enable_repair(long long mode);

// `_repair_active`: a repair owns the keyboard (the character holds still meanwhile).
bool repair_active();

// The repair tool's name: the setting repair_item trimmed, or for "" and "auto" the one derived from
// the character's level and repair mode. May raise.
std::string repair_item();

// Installs the repair answers into the modules below (the walker's hold, the bag scan's tool name).
void install_hooks();

}  // namespace corvel::repair
