#include "keyboard/keyboard.h"
#include "speech/waiters.h"

namespace corvel::keyboard {

void install_hooks() {
    speech::press_key_hook().set([](std::string_view key_combo) { keypress(key_combo); });
}

}  // namespace corvel::keyboard
