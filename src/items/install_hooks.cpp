#include "actions/fusion.h"
#include "actions/menu_pause_ops.h"
#include "items/bag_load.h"
#include "items/items.h"
#include "items/shards.h"

namespace corvel::items {

CORVEL_HOOK(quit_game_hook, bool(double), [](double) { return false; })  // no session life: nothing pressed

void install_hooks() {
    actions::note_bag_load_hook().set([](long long cur, long long mx) { note_bag_load(cur, mx); });
    actions::count_bag_shards_hook().set([](const std::vector<std::string>& names) { return count_bag_shards_unpaused(names); });
}

}  // namespace corvel::items
