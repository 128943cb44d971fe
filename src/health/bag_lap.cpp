// What one lap of a bag walk has read (bag_lap.h).
#include "health/bag_lap.h"

#include <algorithm>

namespace corvel::health {

bool BagLap::ends_lap(const BagLine& row) {
    if (!first_) {
        first_ = row;
        return false;
    }
    return row == *first_;
}

bool BagLap::first_read(const BagLine& row) {
    if (std::find(seen_.begin(), seen_.end(), row) != seen_.end()) return false;
    seen_.push_back(row);
    return true;
}

bool BagLap::follow_drink(const BagLine& left) {
    BagLine before = left;
    before.count = left.count + 1;
    if (first_ && *first_ == before) first_->count = left.count;
    const auto it = std::find(seen_.begin(), seen_.end(), before);
    if (it == seen_.end()) return false;
    it->count = left.count;
    return true;
}

}  // namespace corvel::health
