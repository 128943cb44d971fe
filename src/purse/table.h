#pragma once
// Between the purse's table and its file: what purse/price_file.cpp needs of purse/purse.cpp and
// back. Not for other modules.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "purse/purse.h"

namespace corvel::purse {

// A copy of the table, taken under the purse's lock.
Prices copy_table();
// Adds the entries whose key the table lacks (the first of equal keys wins); the table's size after.
std::size_t merge_table(const std::vector<std::pair<std::string, long long>>& entries);
// Starts the writer once per process, then marks the table changed. Called with no lock held.
void wake_writer();

}  // namespace corvel::purse
