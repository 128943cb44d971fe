#pragma once
// The chain's short pauses (a nudge tap, the mode keys, the crossing's proof polls): a plain sleep a
// unit test's clock can drive, then the host's Ctrl-C check, so an interrupt is never held back.
#include "base/clock.h"
#include "base/interrupt.h"

namespace corvel::chain {

inline void chain_pause(double seconds) {
    clock::sleep(seconds);
    interrupt::check();
}

}  // namespace corvel::chain
