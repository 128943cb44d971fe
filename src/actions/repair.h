#pragma once
// Equipment repair.
namespace corvel::actions {

// Arms repair watching: 0 stops the run on the game's damage warning, 1 repairs through the
// repair-all confirmation, 2 item by item. Replaces its earlier handlers.
void enable_repair(long long mode);

// `_repair_active`: a repair owns the keyboard (the character holds still meanwhile).
bool repair_active();

}  // namespace corvel::actions
