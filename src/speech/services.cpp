#include "speech/services.h"

#include <memory>
#include <mutex>

#include "keyboard/keyboard.h"
#include "keyboard/services.h"

namespace corvel::speech::services {

namespace {

struct Overrides {
    std::mutex mu;
    std::shared_ptr<const testing::Keypress> keypress;
};

Overrides& O() {
    static Overrides& o = *new Overrides;
    return o;
}

}  // namespace

void check_abort() { keyboard::services::check_abort(); }

void keypress(std::string_view key_combo) {
    std::shared_ptr<const testing::Keypress> press;
    {
        std::lock_guard g(O().mu);
        press = O().keypress;
    }
    if (press) return (*press)(key_combo);
    keyboard::keypress(key_combo);
}

namespace testing {
void set_keypress(Keypress press) {
    std::lock_guard g(O().mu);
    O().keypress = press ? std::make_shared<const Keypress>(std::move(press)) : nullptr;
}
}  // namespace testing

}  // namespace corvel::speech::services
