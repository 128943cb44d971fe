#pragma once
// Items the last storehouse take could not learn about: the game said nothing about them (the list
// did not open, it fell silent while the game's speech was not reaching us, the quantity box was
// silent). Unknown, not none: the storehouse may hold them, so nothing is bought in their place.
// Each take replaces the set; defined in holds.cpp.
#include <string>
#include <string_view>
#include <vector>

namespace corvel::items {

void set_storage_unheard(const std::vector<std::string>& names);
bool storage_unheard(std::string_view name);

}  // namespace corvel::items
