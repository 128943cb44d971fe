// The fallbacks of camp mode's upward calls (see camp_hooks.h).
#include "patrol/camp_hooks.h"

namespace corvel::patrol {

CORVEL_HOOK(best_camp_hook, std::optional<CampSite>(const std::string&, long long, const std::vector<std::string>&),
            [](const std::string&, long long, const std::vector<std::string>&) -> std::optional<CampSite> {
                return std::nullopt;
            })

}  // namespace corvel::patrol
