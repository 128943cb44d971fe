#include "patrol/picker_hooks.h"

namespace corvel::patrol {

CORVEL_HOOK(respawn_observe_hook,
            void(const std::vector<MonsterView>&, double, double, double, double, double, std::string_view),
            [](const std::vector<MonsterView>&, double, double, double, double, double, std::string_view) {})
CORVEL_HOOK(boss_check_entities_hook, void(const std::vector<MonsterView>&, const wire::EntitySnapshot&, double),
            [](const std::vector<MonsterView>&, const wire::EntitySnapshot&, double) {})

}  // namespace corvel::patrol
