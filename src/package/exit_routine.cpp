#include "package/exit_routine.h"

#include "base/quiet.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"

namespace corvel::package {

void at_process_exit() {
    quietly("keyboard", "release held keys at exit", [] {
        // From here on no key goes down; a press another thread has begun ends with its key-up.
        const std::vector<std::string> released = keyboard::release_for_exit();
        if (!released.empty()) logger::log("keyboard", "released at exit: " + text::join(released, ", "));
    });
}

}  // namespace corvel::package
