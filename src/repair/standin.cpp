// Until repair exists: nothing is armed, nothing repairs, and the tool is the setting alone.
#include "repair/repair.h"

#include "base/text.h"
#include "config/config.h"

namespace corvel::repair {

void enable_repair(long long) {}
bool repair_active() { return false; }
// No level-derived tool name: the setting alone ("auto" names nothing).
std::string repair_item() {
    const std::string name = text::strip(config::get("repair_item", ""));
    return text::lower(name) == "auto" ? std::string() : name;
}

}  // namespace corvel::repair
