// The bag-clear errand the full-bag policy books: room made in one of the ways the user allowed
// (shards sold, or loot deposited), then the listed items stored and the discard list destroyed.
// Unless it finds the character outside the city it always closes the booking, as failed when
// nothing moved, so the next full-bag signal stops the run instead of booking the same trip again.
#include "base/clock.h"
#include "base/text.h"
#include "config/config.h"
#include "actions/npc_approach.h"
#include "items/bag_load.h"
#include "items/broker.h"
#include "items/capacity.h"
#include "items/deposit.h"
#include "items/discard.h"
#include "items/shards.h"
#include "restock/trip.h"
#include "restock/trip_log.h"
#include "shared_state/position.h"

namespace corvel::restock::detail {

std::string storage_npc_of(const RestockArgs& args) {
    const std::string n = text::strip(args.storage_npc.value_or(""));
    return n.empty() ? STORAGE_NPC : n;
}

std::string shard_broker_npc() { return text::strip(config::get("shard_broker_npc", "Shard Broker")); }

bool bag_clear_errand(const RestockArgs& args) {
    const std::string storage = storage_npc_of(args);
    long long cleared = 0;
    const bool selling = !items::sell_shards_config().empty();
    if (selling) {
        const std::string broker = shard_broker_npc();
        if (const auto tile = items::locate_shard_broker(broker)) {
            (void)actions::go_near(tile->x, tile->y, "shard broker", std::nullopt, broker);
            cleared = items::sell_shards_to_broker("the bag is full").first;
        } else {
            const std::string city = text::lower(text::strip(config::get("restock_npc_map", "")));
            if (!city.empty() && text::lower(shared_state::current_map()).find(city) == std::string::npos) {
                trip_log("bag-clear search skipped (not in the city) — errand stays booked", std::nullopt, "bag");
                return false;
            }
        }
    } else if (config::get_bool("bag_deposit_errand", false)) {
        trip_say("Going to storage to deposit loot.");
        if (actions::go_near(args.storage_x, args.storage_y, "storage", std::nullopt, storage))
            cleared = items::deposit_loot_sweep(storage);
    }

    const items::CapacityLists lists = items::capacity_lists();
    if (!lists.storage.empty()) {
        trip_say("Storing listed items.");
        if (actions::go_near(args.storage_x, args.storage_y, "storage", std::nullopt, storage))
            cleared += items::deposit_loot_sweep(storage, 60, lists.storage);
        if (items::deposit_storage_full())
            trip_log("!! the STOREHOUSE is full — listed items cannot be banked until a human clears storage",
                     "Warning. Item storage is full.", "bag");
    }
    if (!lists.discard.empty()) cleared += items::discard_configured_items();

    if (cleared > 0) {
        items::set_deposit_needed(false, 0.0);
    } else {
        items::set_deposit_failed_at(clock::monotonic());
        items::set_deposit_needed(false, items::deposit_needed_since());
        trip_log("!! the bag-clear trip moved nothing (no shard sold, no pile deposited, nothing destroyed) — the "
                 "full-bag stop rule takes over at the next full-bag signal",
                 "Warning. Could not clear the bag. The bot will stop next time the bag blocks farming.", "bag");
    }
    return true;
}

}  // namespace corvel::restock::detail
