#include "package/exit_routine.h"

#include "base/quiet.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"

namespace corvel::package {

namespace {

// A combination another thread is pressing right now lets its keys up before the key lock is free.
constexpr double kPressInFlightWait = 1.0;

}  // namespace

void at_process_exit() {
    quietly("keyboard", "release held keys at exit", [] {
        const std::vector<std::string> released = keyboard::release_for_exit();
        if (!released.empty()) logger::log("keyboard", "released at exit: " + text::join(released, ", "));
        // A background thread's key press (a potion, a skill) may be between its key-down and key-up:
        // waiting for the key lock lets it finish, so no such key stays down either.
        RLock& keys = keyboard::key_lock();
        if (keys.acquire(true, kPressInFlightWait)) keys.release();
    });
}

}  // namespace corvel::package
