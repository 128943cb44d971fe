// Until the bag load and the market exist: nothing is kept, so there is nothing to reset.
#include "items/items.h"

namespace corvel::items {

void reset_bag_load_state() {}

}  // namespace corvel::items
