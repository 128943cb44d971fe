// The proc engine's answers to the combat worker.
#include <optional>
#include <string>

#include "combat/hooks.h"
#include "procs/procs.h"

namespace corvel::procs {

void install_hooks() {
    combat::proc_preempt_hook().set([](std::optional<double> now) { return preempt(now); });
    combat::proc_relentless_pick_hook().set([](std::optional<double> now) { return relentless_pick(now); });
    combat::proc_vengeance_pick_hook().set([](std::optional<double> now) { return vengeance_pick(now); });
    combat::proc_special_for_key_hook().set([](const std::string& key) { return special_for_key(key); });
    combat::proc_note_press_hook().set([](const std::string& key) { note_press(key); });
    combat::proc_reset_hook().set([] { reset(); });
    combat::proc_arm_hook().set([] { arm(); });
    combat::proc_leap_opener_hook().set([](long long yards) { return leap_opener(static_cast<double>(yards)); });
}

}  // namespace corvel::procs
