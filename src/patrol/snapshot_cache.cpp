// The one entity-snapshot cache. Readers that find the entry young enough take it without any lock
// but the record's own short one; a fill holds the fill lock across the agent request, so callers
// that arrive during a fill wait for it and then take its result instead of reading again.
#include "patrol/snapshot_cache.h"

#include <mutex>

#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/sync.h"
#include "memsafe/memsafe.h"
#include "patrol/vision_hooks.h"
#include "shared_state/position.h"

namespace corvel::patrol {

CORVEL_HOOK(npc_observe_hook, void(const wire::EntitySnapshot&), [](const wire::EntitySnapshot&) {})

namespace detail {
CORVEL_HOOK(fill_wait_hook, void(), [] {})
}  // namespace detail

namespace {

struct Entry {
    double t = 0.0;  // end of the last fill; 0 is older than any max_age
    std::shared_ptr<wire::EntitySnapshot> snap;
    double tile_x = 0.0, tile_y = 0.0;  // navigation's tile at the end of the fill; 0 is none
};

struct SnapshotCacheState {
    std::mutex rec_mu;  // held only to copy or replace the entry, never across a read
    Entry rec;
    Lock fill_lock;     // one fill at a time; not re-entrant
};

SnapshotCacheState& snapshot_cache_state() {
    static SnapshotCacheState& s = *new SnapshotCacheState;
    return s;
}

Entry current() {
    std::lock_guard g(snapshot_cache_state().rec_mu);
    return snapshot_cache_state().rec;
}

bool fresh(const Entry& e, double max_age) { return clock::monotonic() - e.t <= max_age; }

}  // namespace

std::shared_ptr<wire::EntitySnapshot> snap_cached(double max_age, bool block, std::string_view purpose) {
    if (Entry e = current(); fresh(e, max_age)) return e.snap;
    if (!block) return nullptr;
    try {
        if (!memsafe::safe_to_read(purpose)) return nullptr;
    } catch (const std::exception&) {
        return nullptr;  // a gate that cannot answer refuses, and a refusal is reported by the gate itself
    }
    SnapshotCacheState& s = snapshot_cache_state();
    detail::fill_wait_hook()();
    std::lock_guard fill(s.fill_lock);
    if (Entry e = current(); fresh(e, max_age)) return e.snap;  // filled while we waited

    std::shared_ptr<wire::EntitySnapshot> snap;
    try {
        if (auto got = agentlink::rpc_mobsnap()) snap = std::make_shared<wire::EntitySnapshot>(std::move(*got));
    } catch (const std::exception&) {
        quiet_error_here("hunt", "entity snapshot read");  // counts as a failed read below
    }
    quietly("hunt", "report the snapshot read", [&] {
        // BUSY is the game rewriting its entity list: neither a success nor a failure of the read.
        if (!agentlink::last_mobsnap_busy()) memsafe::note_result(snap != nullptr);
    });
    {
        const shared_state::Position& at = shared_state::position();
        std::lock_guard g(s.rec_mu);
        s.rec.snap = snap;
        s.rec.t = clock::monotonic();  // age counts from the end of the read
        s.rec.tile_x = at.x.load();
        s.rec.tile_y = at.y.load();
    }
    if (snap) quietly("hunt", "NPC tile sweep", [&] { npc_observe_hook()(*snap); });
    return snap;
}

std::optional<ReadTile> snap_read_tile(const wire::EntitySnapshot& snap) {
    const Entry e = current();
    if (e.snap.get() != &snap || e.tile_x <= 0 || e.tile_y <= 0) return std::nullopt;
    return ReadTile{e.tile_x, e.tile_y};
}

void reset_snap_cache() {
    std::lock_guard g(snapshot_cache_state().rec_mu);
    snapshot_cache_state().rec = Entry{};
}

CORVEL_STATE_RESETS("patrol", nullptr, reset_snap_cache)

}  // namespace corvel::patrol
