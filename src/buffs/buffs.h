#pragma once
// Buffs and reactive skills: when each was last used and may next be used.
//
// Not built yet: buffs/standin.cpp uses no buff, so the reset has nothing to clear.
namespace corvel::buffs {

// Clears the last-use and next-use times of every buff and skill group, the conditional-buff and
// continuous-heal bookkeeping and the cached metric reading.
void reset_state();

}  // namespace corvel::buffs
