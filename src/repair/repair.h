#pragma once
// Equipment repair.
//
//   repair::enable_repair(1);                  // repair through the repair-all confirmation
//   if (repair::repair_active()) hold_still();
//
// Not built yet: repair/standin.cpp arms nothing and never repairs. The tool's name is the restock
// side's (restock::repair_item).
namespace corvel::repair {

// Arms repair watching: 0 stops the run on the game's damage warning, 1 repairs through the
// repair-all confirmation, 2 item by item. Replaces its earlier handlers.
void enable_repair(long long mode);

// `_repair_active`: a repair owns the keyboard (the character holds still meanwhile).
bool repair_active();

// `_repair_running`: a repair or a broken-item recovery runs (the chat sends wait for it or refuse).
bool repair_running();

// Installs the repair answers into the modules below (the walker's hold).
void install_hooks();

}  // namespace corvel::repair
