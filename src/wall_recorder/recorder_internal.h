#pragma once
// The recorder's state, shared by its source files (not for other modules).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "wall_recorder/wall_recorder.h"

namespace corvel::wall_recorder::internal {

struct State {
    // `_rec_lock`: every change of the recording state, the store and the dirty marks. Not re-entrant;
    // never held while a learn file is written.
    std::mutex rec;

    std::atomic<bool> enabled{false};
    std::atomic<bool> live{true};

    // `_region`: written under `rec`; `region_mu` is held only for a copy or an assignment, so the
    // lock-free readers (the pinned-region test, the exit routine) never see a torn string.
    std::mutex region_mu;
    std::optional<std::string> region;

    std::unordered_map<std::string, RegionRecord> store;   // under rec
    std::unordered_map<std::string, bool> dirty;           // under rec
    // Changes per key (under rec): a write clears the dirty mark only when no change came in while it
    // ran, so a sample taken during a write is never lost.
    std::unordered_map<std::string, std::uint64_t> changes;
    detail::Transition last_transition;                    // under rec
    // Keys loaded from a learn file that held something unreadable (under rec): the number of entries
    // left out, or -1 when nothing of it could be read. Their next flush keeps the old file beside the
    // new one first.
    std::unordered_map<std::string, int> damaged;

    std::atomic<bool> exit_registered{false};

    // Flush cadence.
    std::atomic<double> last_flush{0.0};
    std::mutex cadence_mu;  // only for the map below
    std::unordered_map<std::string, double> last_compile;

    // One learn-file write at a time, snapshot to rename, so two flushes of one key cannot land in the
    // wrong order. Taken before `rec`, never while `rec` is held.
    std::mutex write_mu;
    // Files whose last write failed: the failure is said once, and again when a write succeeds.
    // `failing_mu` is a leaf, held only for one look-up or change.
    std::mutex failing_mu;
    std::unordered_set<std::string> failing;

    // Exit strips and gate tiles; `avoid_mu` is held only for one look-up or store.
    std::mutex avoid_mu;
    std::unordered_map<std::string, std::vector<TileRect>> declared_avoid;
    std::unordered_map<std::string, FrozenTiles> declared_avoid_cache;
    std::unordered_map<long long, FrozenTiles> portal_cache;
};

State& state();

std::optional<std::string> pinned();
// Caller holds `rec`.
void set_pinned(std::optional<std::string> region);
void mark_dirty(const std::string& key);
void load_locked(const std::string& key);
void apply_live_locked(const std::string& key);
std::vector<TilePos> confident_tiles(const RegionRecord& rec, long long promote);

// The shared empty set.
const FrozenTiles& empty_tiles();
// "Kind: message" of the error being handled.
std::string error_text();

}  // namespace corvel::wall_recorder::internal
