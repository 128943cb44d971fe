#pragma once
// What one lap of a bag walk has read, for every walk that reads the bag's rows with Down (the potion
// scan, the hotkey binding pass). A drink shrinks its pile under the walk: the pile read before it is
// followed to its new count, so the lap still ends on its first row when the cursor comes round, and
// a pile passed again is known as one already read. A row spoken as the drink lands may still give the
// count before it: a pile is known by every count it had in the lap.
//
//   health::BagLap lap;
//   if (lap.ends_lap(row)) break;                  // the list came round
//   if (lap.first_read(row)) total += row.count;   // not the cursor passing again
//   if (lap.follow_drink(left)) --total;           // a drink's count line, from a pile read before
#include <optional>
#include <vector>

#include "health/bag_lines.h"

namespace corvel::health {

class BagLap {
public:
    // The first row of the lap is kept; true for a later row of that pile.
    bool ends_lap(const BagLine& row);
    // True the first time this pile is read in the lap (and remembers it).
    bool first_read(const BagLine& row);
    // A drink left `left` in its pile: true when that pile was read before in this lap (it now reads
    // as `left`); a pile not read yet is left alone, its row will say what is left.
    bool follow_drink(const BagLine& left);
    bool any() const { return first_.has_value(); }

private:
    struct Pile {
        BagLine now;
        std::vector<long long> was;  // its earlier counts in this lap
        bool is(const BagLine& row) const;
    };
    std::optional<Pile> first_;
    std::vector<Pile> seen_;
};

}  // namespace corvel::health
