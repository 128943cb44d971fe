// Until the bag-load readings and the full-bag policy exist: no reading, so no room is known, and an
// "overweight" in the field books nothing and quits nothing.
#include "items/clearbag.h"

namespace corvel::items {

void bag_full_response(bool) {}
std::optional<long long> bag_headroom() { return std::nullopt; }

}  // namespace corvel::items
