// Until the item, shop, restock and login flows exist: nothing is driven, nothing bought, and there is
// no login walk of their own (session life installs the login walk).
#include <optional>
#include <string>

#include "actions/menu_pause_ops.h"

namespace corvel::actions {

// The menu flows of items, shops and restock: nothing is driven, nothing bought.
namespace unpaused {
ItemCounts take_potions_from_storage(const ItemCounts&, const std::string&) { return {}; }
ItemCounts buy_potions_from_pharmacy(const ItemCounts&, const std::string&) { return {}; }
std::set<std::string> buy_from_grocer(const ItemCounts&, const std::optional<std::string>&) { return {}; }
}  // namespace unpaused

}  // namespace corvel::actions
