#pragma once
// The memory of one A* plan, kept between plans and lent to one planning thread at a time.
//
//   WorkLease lease;                 // an idle workspace, or a new one
//   Work& w = *lease;
//   w.cells.begin(width, height);    // the plan's search box
//   ...                              // the lease's end cleans it and hands it back
//
// Sizes follow what a plan reaches, not the box: the per-tile cells come in pages of 32 x 32 tiles
// made on first touch, a search state is one 64-bit word and a tile's states 32 bytes. A workspace
// handed back after plans that all needed much less than it keeps (the last 16: a map much smaller
// than the one before) is cut down to their needs, and one idle workspace is kept, by the last plan to
// end: threads that plan at once hold only their own, and a burst of plans on many threads or plans
// on a huge map do not stay resident.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "navigation/page_memory.h"

namespace corvel::navigation::astar_detail {

// One 32-bit cell per tile of the search box: the tile's node (index + 1, 0 for none) in the low 24
// bits, its flags for this plan in the high 8.
constexpr std::uint32_t NODE_MASK = 0x00ffffffu;
constexpr std::uint32_t T_KNOWN = 1u << 24;
constexpr std::uint32_t T_OPEN = 1u << 25;
constexpr std::uint32_t T_HAZARD = 1u << 26;
constexpr std::uint32_t T_TEMP = 1u << 28;
constexpr std::uint32_t T_RECENT = 1u << 29;
constexpr std::uint32_t T_AVOID = 1u << 30;
constexpr std::uint32_t T_GATE = 1u << 31;

// The cells of the search box, one page of 32 x 32 tiles (4 kB) at a time: a winding search leaves
// fewer untouched cells in its pages than with larger ones.
class CellPages {
public:
    static constexpr int SHIFT = 5;
    static constexpr long long SIDE = 1LL << SHIFT;
    static constexpr std::size_t PAGE = static_cast<std::size_t>(SIDE * SIDE);

    void begin(long long width, long long height);
    // The cell of box tile (rx, ry), its page made when missing.
    std::uint32_t index(long long rx, long long ry) {
        const std::size_t slot = static_cast<std::size_t>((ry >> SHIFT) * pages_wide_ + (rx >> SHIFT));
        std::uint32_t page = dir_[slot];
        if (page == 0) page = add_page(slot);
        return static_cast<std::uint32_t>((page - 1) * PAGE) +
               static_cast<std::uint32_t>(((ry & (SIDE - 1)) << SHIFT) | (rx & (SIDE - 1)));
    }
    std::uint32_t& at(std::uint32_t i) { return cells_[i]; }
    // The cell of a box tile without making its page (0 when there is none).
    std::uint32_t peek(long long rx, long long ry) const {
        const std::uint32_t page = dir_[static_cast<std::size_t>((ry >> SHIFT) * pages_wide_ + (rx >> SHIFT))];
        if (page == 0) return 0;
        return cells_[(page - 1) * PAGE + static_cast<std::size_t>(((ry & (SIDE - 1)) << SHIFT) | (rx & (SIDE - 1)))];
    }
    void clean();
    std::size_t used_bytes() const { return (cells_.size() + dir_.size()) * sizeof(std::uint32_t); }
    std::size_t kept_bytes() const { return (cells_.capacity() + dir_.capacity()) * sizeof(std::uint32_t); }
    void trim_to(std::size_t cells, std::size_t slots);
    std::size_t cells_used() const { return cells_.size(); }
    std::size_t slots_used() const { return dir_.size(); }

private:
    std::uint32_t add_page(std::size_t slot);

    template <class T>
    using Array = std::vector<T, PageAllocator<T>>;
    Array<std::uint32_t> dir_;    // per page slot of the box: page number + 1, 0 for none
    Array<std::uint32_t> cells_;  // the pages, one after the other
    long long pages_wide_ = 0;
};

// A search state's word: its cost (steps << 30 | turns, so one comparison is the lexicographic one)
// above the direction of its predecessor state (3 bits) and a bit that is set until the state is
// settled. NO_STATE (no cost yet) has that bit set too, so an untouched state reads as unsettled.
constexpr std::uint64_t NO_STATE = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t UNSETTLED = 1;
constexpr int TURN_BITS = 30;
inline std::uint64_t state_cost(std::uint64_t word) { return word >> 4; }
inline std::uint64_t cost_turns(std::uint64_t cost) { return cost & ((std::uint64_t{1} << TURN_BITS) - 1); }
inline std::uint8_t state_parent(std::uint64_t word) { return static_cast<std::uint8_t>((word >> 1) & 7u); }
inline bool state_settled(std::uint64_t word) { return (word & UNSETTLED) == 0; }
// A new cost and predecessor for a state, which stays settled if it was.
inline std::uint64_t restate(std::uint64_t word, std::uint64_t cost, std::uint8_t parent) {
    return (cost << 4) | (static_cast<std::uint64_t>(parent) << 1) | (word & UNSETTLED);
}

// The states of one tile: one per entering direction, 32 bytes. The tile's position travels with its
// frontier entries (and walking back, each step's direction gives the tile before), so the node need
// not hold it. The start state (no step taken yet) has cost 0 and no predecessor, so it needs no
// word of its own.
struct Node {
    std::array<std::uint64_t, 4> state = {NO_STATE, NO_STATE, NO_STATE, NO_STATE};
};
static_assert(sizeof(Node) == 32);

// Nodes in fixed chunks: growing never moves a node.
class NodePool {
public:
    static constexpr std::size_t CHUNK = 4096;
    Node& operator[](std::size_t i) { return chunks_[i / CHUNK][i % CHUNK]; }
    std::size_t size() const { return size_; }
    std::size_t add() {
        if (size_ == chunks_.size() * CHUNK) chunks_.push_back(Chunk(new (take_pages(CHUNK * sizeof(Node))) Node[CHUNK]));
        (*this)[size_] = Node{};
        return size_++;
    }
    void clear() { size_ = 0; }
    std::size_t used_bytes() const { return (size_ + CHUNK - 1) / CHUNK * CHUNK * sizeof(Node); }
    std::size_t kept_bytes() const { return chunks_.size() * CHUNK * sizeof(Node); }
    void trim_to(std::size_t nodes);

private:
    struct Release {
        void operator()(Node* p) const noexcept { give_pages(p, CHUNK * sizeof(Node)); }  // Node is trivially destructible
    };
    using Chunk = std::unique_ptr<Node[], Release>;
    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
};

// A frontier entry: the state (node * 5 + direction) and its tile in the box (x | y << 16).
struct RadixItem {
    std::uint64_t key;
    std::uint32_t state;
    std::uint32_t xy;
};
static_assert(sizeof(RadixItem) == 16);
// The radix frontier's buckets, one array each: a bucket is read front to back, so the entries a
// redistribution moves lie next to each other instead of along a chain through one pool.
constexpr std::size_t RADIX_BUCKETS = 65;
// What every bucket keeps at least (4 kB), so a small plan after a large one fits in what is kept and
// the workspace neither grows nor shrinks between plans of mixed sizes.
constexpr std::size_t RADIX_BUCKET_MIN = 256;
using RadixBucket = std::vector<RadixItem, WholePageAllocator<RadixItem>>;
struct HeapItem {
    std::uint64_t a;  // priority << 20 | turns
    std::uint64_t b;  // steps << 32 | push order
    std::uint32_t state;
    std::uint32_t xy;
};

struct Work {
    CellPages cells;
    NodePool nodes;
    std::array<RadixBucket, RADIX_BUCKETS> radix;
    // The most entries each bucket held in this plan (a bucket grows until it is emptied, so its size
    // then is its peak): what a cut-down workspace keeps of it.
    std::array<std::size_t, RADIX_BUCKETS> radix_peak{};
    std::vector<HeapItem, PageAllocator<HeapItem>> heap;
    // What the plan that just ended needed (read before clean()).
    std::size_t peak_radix = 0, peak_heap = 0;
    // The needs of the last plans, in bytes: a workspace is cut down only when it keeps much more than
    // any of them needed, so plans of mixed sizes on one map never make it shrink and grow in turn.
    static constexpr std::size_t HISTORY = 16;
    std::array<std::size_t, HISTORY> recent_need{};
    std::size_t plans = 0;

    std::size_t radix_kept() const {
        std::size_t n = 0;
        for (const RadixBucket& b : radix) n += b.capacity();
        return n;
    }
    std::size_t kept_bytes() const {
        return cells.kept_bytes() + nodes.kept_bytes() + radix_kept() * sizeof(RadixItem) +
               heap.capacity() * sizeof(HeapItem);
    }
    std::size_t used_bytes() const {
        return cells.used_bytes() + nodes.used_bytes() + peak_radix * sizeof(RadixItem) +
               peak_heap * sizeof(HeapItem);
    }
};

// A workspace for the calling thread's plan, handed back (cleaned, perhaps cut down) at the end.
class WorkLease {
public:
    WorkLease();
    ~WorkLease();
    WorkLease(const WorkLease&) = delete;
    WorkLease& operator=(const WorkLease&) = delete;
    Work& operator*() { return *w_; }

private:
    std::unique_ptr<Work> w_;
};

// Bytes kept by idle workspaces (tests, benchmarks).
std::size_t idle_bytes();

}  // namespace corvel::navigation::astar_detail
