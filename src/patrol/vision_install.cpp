// What patrol answers for the modules below it.
#include "navigation/hooks.h"
#include "patrol/patrol.h"
#include "patrol/snapshot_cache.h"

namespace corvel::patrol {

void install_hooks() {
    // Who stands on a blocking tile: from the one shared cache, so walking adds no agent reads.
    navigation::snap_cached_hook().set([](double max_age, bool block) -> std::optional<wire::EntitySnapshot> {
        auto snap = snap_cached(max_age, block);
        if (!snap) return std::nullopt;
        return *snap;
    });
}

}  // namespace corvel::patrol
