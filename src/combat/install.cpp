// Combat's answers to the modules below it (the walker).
#include "combat/combat.h"
#include "combat/flags.h"
#include "combat/prof_skill.h"
#include "combat/skills.h"
#include "config/setting_row.h"
#include "navigation/hooks.h"

namespace corvel::combat {

void install_hooks() {
    // The fight's own walk to a corpse is not held back by the fight it belongs to.
    navigation::grind_active_hook().set([] { return grind_active() && !corpse_walk_on_this_thread(); });
    navigation::enable_single_target_attack_hook().set([] { enable_single_target_attack(); });
    // A skill key names a key of the keyboard, on either tab of the skill bar.
    config::skill_key_known_hook().set(
        [](std::string_view value) { return config::key_name_known_hook()(split_skill_tab(value).first); });
}

}  // namespace corvel::combat
