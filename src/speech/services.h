#pragma once
// What the speech waiters need of other subsystems, each through exactly one function here.
//
// - check_abort: run control's watchdog pump, called before every wait slice of wait_for and query.
//   It is the keyboard's pump (keyboard::services::check_abort), so run control installs one pump for
//   both; until it does, the call returns at once.
// - keypress: query's key press (keyboard::keypress with no navigation target and default delays).
// Unit tests replace the key press through testing::set_keypress.
#include <functional>
#include <string_view>

namespace corvel::speech::services {

void check_abort();
void keypress(std::string_view key_combo);

namespace testing {
using Keypress = std::function<void(std::string_view)>;
// nullptr restores the real key press.
void set_keypress(Keypress press);
}  // namespace testing

}  // namespace corvel::speech::services
