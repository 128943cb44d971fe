#include "navigation/hooks.h"
#include "repair/repair.h"

namespace corvel::repair {

void install_hooks() {
    navigation::repair_active_hook().set([] { return repair_active(); });
}

}  // namespace corvel::repair
