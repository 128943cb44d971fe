// What one lap of a bag walk has read (bag_lap.h).
#include "health/bag_lap.h"

#include <algorithm>

namespace corvel::health {

namespace {

// The pile read as `before` now holds one less: it reads as `left`.
bool follow(auto& pile, const BagLine& before, const BagLine& left) {
    if (pile.now != before) return false;
    pile.was.push_back(pile.now.count);
    pile.now.count = left.count;
    return true;
}

}  // namespace

bool BagLap::Pile::is(const BagLine& row) const {
    if (row == now) return true;
    return row.name == now.name && row.restricted == now.restricted &&
           std::find(was.begin(), was.end(), row.count) != was.end();
}

bool BagLap::ends_lap(const BagLine& row) {
    if (!first_) {
        first_ = Pile{row, {}};
        return false;
    }
    return first_->is(row);
}

bool BagLap::first_read(const BagLine& row) {
    if (std::any_of(seen_.begin(), seen_.end(), [&](const Pile& p) { return p.is(row); })) return false;
    seen_.push_back(Pile{row, {}});
    return true;
}

bool BagLap::follow_drink(const BagLine& left) {
    BagLine before = left;
    before.count = left.count + 1;
    if (first_) follow(*first_, before, left);
    for (Pile& p : seen_)
        if (follow(p, before, left)) return true;
    return false;
}

}  // namespace corvel::health
