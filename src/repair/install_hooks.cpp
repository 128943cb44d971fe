#include "health/hooks.h"
#include "navigation/hooks.h"
#include "repair/repair.h"

namespace corvel::repair {

void install_hooks() {
    navigation::repair_active_hook().set([] { return repair_active(); });
    health::repair_item_hook().set([] { return repair_item(); });
}

}  // namespace corvel::repair
