// Until the shop, restock and login flows exist: nothing is driven, nothing bought, and there is no
// login walk (the user logs in by hand).
#include <optional>
#include <string>

#include "actions/menu_pause_ops.h"

namespace corvel::actions {

// The menu flows of shops, restock and the login walk: nothing is driven, nothing bought.
namespace unpaused {
ItemCounts take_potions_from_storage(const ItemCounts&, const std::string&) { return {}; }
ItemCounts buy_potions_from_pharmacy(const ItemCounts&, const std::string&) { return {}; }
std::set<std::string> buy_from_grocer(const ItemCounts&, const std::optional<std::string>&) { return {}; }
bool login_to_game(double) { return false; }
}  // namespace unpaused

}  // namespace corvel::actions
