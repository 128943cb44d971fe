#pragma once
// The small value types of the tile world that several modules share: a tile, a tile rectangle, a
// blocked rectangle and a wall set's bounding box, with the hashes their sets use.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvel {

// A blocked rectangle: columns x1..x2 and rows y1..y2, both inclusive, the x range first. Rows from a
// .collmap file keep the order of their ends as written, so x1 > x2 is possible (and then covers nothing).
struct WallRect {
    int x1 = 0;
    int x2 = 0;
    int y1 = 0;
    int y2 = 0;
    bool contains(int x, int y) const { return x1 <= x && x <= x2 && y1 <= y && y <= y2; }
    bool operator==(const WallRect&) const = default;
};

struct TilePos {
    int x = 0;
    int y = 0;
    bool operator==(const TilePos&) const = default;
};

// A rectangle of tiles: columns x0..x1 and rows y0..y1, both inclusive, the x range first (hazard
// zones, deny and avoid rectangles).
struct TileRect {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    bool contains(long long x, long long y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
    bool overlaps(const TileRect& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    bool operator==(const TileRect&) const = default;
};

// Bounding box of a wall set: least x1, greatest x2, least y1, greatest y2.
struct WallBox {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    bool operator==(const WallBox&) const = default;
};

inline std::uint64_t pack_pair(int a, int b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

struct TilePosHash {
    std::size_t operator()(const TilePos& t) const noexcept { return std::hash<std::uint64_t>{}(pack_pair(t.x, t.y)); }
};

struct WallRectHash {
    std::size_t operator()(const WallRect& r) const noexcept {
        std::uint64_t h = pack_pair(r.x1, r.x2) * 0x9E3779B97F4A7C15ull;
        h ^= pack_pair(r.y1, r.y2) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

}  // namespace corvel
