// Until the shop flows exist: no bag navigation, so the bag's tabs are never reached.
#include "shops/shops.h"

namespace corvel::shops {

CORVEL_HOOK(nav_to_items_tab_hook, bool(double), [](double) { return false; })
CORVEL_HOOK(nav_to_potions_food_hook, bool(double), [](double) { return false; })

}  // namespace corvel::shops
