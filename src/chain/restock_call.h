#pragma once
// The restock trip of a chain: auto_restock's arguments from the hub's keyword set.
#include <string>

#include "chain/farmer.h"
#include "restock/trip.h"

namespace corvel::chain {

// scan_first and npc_map, then the keywords of f.restock_params(). TypeError for a keyword the trip
// does not take, as a keyword call of auto_restock would raise; a table keyed by hub without a set
// for the hub in use is such a call (its hub names are the stray keywords).
restock::RestockArgs restock_call(const ChainFarmer& f, bool scan_first, const std::string& npc_map);

}  // namespace corvel::chain
