#pragma once
// Kill counts per 20 x 20-tile bucket of one map, kept in the order each bucket was first added.
//
//   HotspotMap hot;
//   hot.add(bucket_of(x, y));            // a kill: a new bucket goes to the end
//   for (const auto& [b, n] : hot) ...   // file entries first, then first kills of this process
//
// The order matters: where two buckets hold equal counts, the one added first wins (the hot-bucket
// circuit's ties), so the map must never reorder itself the way a hash map or a sorted map would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/saturating.h"
#include "base/tile_limit.h"
#include "base/tiles.h"

namespace corvel::patrol {

// Edge of one heat-map bucket, in tiles.
inline constexpr int HOT_BUCKET = 20;
// The farthest bucket a map can have (its tiles within TILE_COORD_LIMIT), and the largest kill
// count a file may hold: the file reader refuses what lies beyond.
inline constexpr long long HOT_BUCKET_COORD_LIMIT = static_cast<long long>(TILE_COORD_LIMIT) / HOT_BUCKET;
inline constexpr long long HOT_COUNT_LIMIT = 1'000'000'000'000'000LL;

struct Bucket {
    int bx = 0;
    int by = 0;
    bool operator==(const Bucket&) const = default;
};

struct BucketHash {
    std::size_t operator()(const Bucket& b) const noexcept { return std::hash<std::uint64_t>{}(pack_pair(b.bx, b.by)); }
};

// The bucket of a tile: floor division, so tile -1 lies in bucket -1, not 0.
constexpr Bucket bucket_of(long long x, long long y) {
    auto floor_div = [](long long v) {
        const long long q = v / HOT_BUCKET - (v % HOT_BUCKET < 0 ? 1 : 0);
        return static_cast<int>(std::clamp<long long>(q, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    return {floor_div(x), floor_div(y)};
}

// The bucket's centre tile, the point a route visits; held to the int range for a bucket beyond
// any map, which only a map built by hand can hold.
constexpr TilePos bucket_centre(Bucket b) {
    auto centre = [](int v) {
        const long long c = static_cast<long long>(v) * HOT_BUCKET + HOT_BUCKET / 2;
        return static_cast<int>(std::clamp<long long>(c, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    return {centre(b.bx), centre(b.by)};
}

class HotspotMap {
public:
    using Entry = std::pair<Bucket, long long>;

    // Adds n kills (held at the limits of long long); a bucket not present yet starts at 0 at the end
    // of the order.
    void add(Bucket b, long long n = 1) {
        long long& c = slot(b);
        c = saturating_add(c, n);
    }
    // Sets a bucket's count; a bucket already present keeps its place (a repeated key in a file).
    void set(Bucket b, long long count) { slot(b) = count; }

    // The bucket's count, 0 when absent.
    long long count(Bucket b) const {
        auto it = index_.find(b);
        return it == index_.end() ? 0 : entries_[it->second].second;
    }
    bool contains(Bucket b) const { return index_.count(b) != 0; }
    // Sum of every count: how much the map has seen (held at the limits of long long).
    long long total() const {
        long long sum = 0;
        for (const auto& e : entries_) sum = saturating_add(sum, e.second);
        return sum;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // Equal when the same buckets hold the same counts in the same order.
    bool operator==(const HotspotMap& o) const { return entries_ == o.entries_; }

private:
    long long& slot(Bucket b) {
        auto [it, added] = index_.try_emplace(b, entries_.size());
        if (added) entries_.emplace_back(b, 0);
        return entries_[it->second].second;
    }

    std::vector<Entry> entries_;
    std::unordered_map<Bucket, std::size_t, BucketHash> index_;
};

}  // namespace corvel::patrol
