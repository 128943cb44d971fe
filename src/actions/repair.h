#pragma once
// Equipment repair.
namespace corvel::actions {

// Arms repair watching: 0 stops the run on the game's damage warning, 1 repairs through the
// repair-all confirmation, 2 item by item. Replaces its earlier handlers.
void enable_repair(long long mode);

}  // namespace corvel::actions
