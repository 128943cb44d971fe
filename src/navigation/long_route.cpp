#include "navigation/long_route.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "navigation/page_memory.h"
#include "navigation/plan_grid.h"
#include "navigation/position.h"
#include "shared_state/shared_state.h"

namespace corvel::navigation {

namespace {

// Neighbour order of the search: (x+1, y), (x-1, y), (x, y+1), (x, y-1). A visited tile keeps the
// number (1..4) of the step that first reached it; the start is 5.
constexpr int NX[4] = {1, -1, 0, 0};
constexpr int NY[4] = {0, 0, 1, -1};
constexpr std::uint8_t FROM_START = 5;

// Boxes up to this many tiles get a flat visited array; larger ones (only a broken wall file makes
// them) a hash map.
constexpr long long FLAT_LIMIT = 1LL << 22;

// The tiles reached and not yet expanded, first in first out. A breadth-first frontier is a thin band
// of what was reached (a few corridor ends in a maze, a ring on open ground), so a ring buffer of it
// stays small where a list of every reached tile would grow to the whole search.
class TileRing {
public:
    bool empty() const { return head_ == tail_; }
    void push(const TilePos& t) {
        if (tail_ - head_ == buf_.size()) grow();
        buf_[tail_++ & (buf_.size() - 1)] = t;
    }
    TilePos pop() { return buf_[head_++ & (buf_.size() - 1)]; }

private:
    void grow() {
        std::vector<TilePos, WholePageAllocator<TilePos>> bigger(std::max<std::size_t>(1024, 2 * buf_.size()));
        const std::size_t n = tail_ - head_;
        for (std::size_t i = 0; i < n; ++i) bigger[i] = buf_[(head_ + i) & (buf_.size() - 1)];
        buf_.swap(bigger);
        head_ = 0;
        tail_ = n;
    }

    std::vector<TilePos, WholePageAllocator<TilePos>> buf_;  // a power of two long
    std::size_t head_ = 0, tail_ = 0;
};

// Words that read as zero, fresh from the system and never filled: a page becomes resident only when
// the search first touches it, so the part of a large box a search never reaches costs nothing.
class ZeroedWords {
public:
    ZeroedWords() = default;
    ZeroedWords(const ZeroedWords&) = delete;
    ZeroedWords& operator=(const ZeroedWords&) = delete;
    void reset(std::size_t n) {
        release();
        if (n == 0) return;
        words_ = static_cast<std::uint64_t*>(take_whole_pages(n * sizeof(std::uint64_t)));
        n_ = n;
    }
    ~ZeroedWords() { release(); }
    std::uint64_t& operator[](std::size_t i) { return words_[i]; }
    std::uint64_t operator[](std::size_t i) const { return words_[i]; }

private:
    void release() {
        give_whole_pages(words_, n_ * sizeof(std::uint64_t));
        words_ = nullptr;
        n_ = 0;
    }
    std::uint64_t* words_ = nullptr;
    std::size_t n_ = 0;
};

// Made per search: the planner runs only when an A* plan runs out of budget, and a box-sized array
// kept afterwards would stay resident for every thread that ever planned. Three bits a tile (reached,
// and the step that reached it), not a byte: a 1500 x 1500 box is 0.8 MB instead of 2.25 MB, and
// threads that plan at once each hold one.
struct Work {
    ZeroedWords reached;  // a bit a tile
    ZeroedWords step;     // two bits a tile: the step's number - 1 (read only where a tile was reached)
    TileRing queue;
};

class FlatVisited {
public:
    FlatVisited(Work& w, const WallBox& b) : w_(w), b_(b), width_(static_cast<long long>(b.x1) - b.x0 + 1) {
        const long long area = width_ * (static_cast<long long>(b.y1) - b.y0 + 1);
        w_.reached.reset(static_cast<std::size_t>((area + 63) / 64));
        w_.step.reset(static_cast<std::size_t>((area + 31) / 32));
    }
    std::uint8_t get(const TilePos& t) const {
        if (has_start_ && t == start_) return FROM_START;
        if (!inside(t)) return 0;
        const std::size_t i = index(t);
        if (!((w_.reached[i >> 6] >> (i & 63)) & 1u)) return 0;
        return static_cast<std::uint8_t>(((w_.step[i >> 5] >> (2 * (i & 31))) & 3u) + 1);
    }
    void set(const TilePos& t, std::uint8_t v) {
        if (v == FROM_START) {
            start_ = t;
            has_start_ = true;
            return;
        }
        if (!inside(t)) return;  // only the start is ever set outside the box
        const std::size_t i = index(t);
        w_.reached[i >> 6] |= std::uint64_t{1} << (i & 63);
        const unsigned shift = 2 * static_cast<unsigned>(i & 31);
        w_.step[i >> 5] = (w_.step[i >> 5] & ~(std::uint64_t{3} << shift)) | (static_cast<std::uint64_t>(v - 1) << shift);
    }

private:
    bool inside(const TilePos& t) const { return t.x >= b_.x0 && t.x <= b_.x1 && t.y >= b_.y0 && t.y <= b_.y1; }
    std::size_t index(const TilePos& t) const {
        return static_cast<std::size_t>((static_cast<long long>(t.y) - b_.y0) * width_ + (static_cast<long long>(t.x) - b_.x0));
    }

    Work& w_;
    WallBox b_;
    long long width_;
    TilePos start_;
    bool has_start_ = false;
};

class HashVisited {
public:
    std::uint8_t get(const TilePos& t) const {
        auto it = m_.find(t);
        return it == m_.end() ? 0 : it->second;
    }
    void set(const TilePos& t, std::uint8_t v) { m_[t] = v; }

private:
    std::unordered_map<TilePos, std::uint8_t, TilePosHash> m_;
};

template <class Visited, class Queue>
std::vector<TilePos> search(Visited& visited, Queue& queue, const PlanGrid& grid, const WallBox& b,
                            TilePos start, TilePos goal, long long max_nodes, const TileSet* closed) {
    auto in_box = [&](int x, int y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; };
    visited.set(start, FROM_START);
    queue.push(start);
    long long seen = 0;
    bool found = false;
    while (!queue.empty()) {
        const TilePos cur = queue.pop();
        if (cur == goal) {
            found = true;
            break;
        }
        if (++seen > max_nodes) return {};
        for (int k = 0; k < 4; ++k) {
            const long long lx = static_cast<long long>(cur.x) + NX[k], ly = static_cast<long long>(cur.y) + NY[k];
            if (lx < b.x0 || lx > b.x1 || ly < b.y0 || ly > b.y1) continue;
            const TilePos n{static_cast<int>(lx), static_cast<int>(ly)};
            if (visited.get(n) != 0) continue;
            if (!in_box(n.x, n.y) || grid.blocked(n.x, n.y)) continue;
            if (closed && n != goal && closed->count(n)) continue;
            visited.set(n, static_cast<std::uint8_t>(k + 1));
            queue.push(n);
        }
    }
    if (!found) return {};

    // The corners, walking the route back from the goal, without keeping the route itself (a hundred
    // thousand tiles in a maze). They are gathered in page memory and handed back in a list of exactly
    // their number: a list grown by doubling would leave its outgrown copies in this thread's heap.
    std::vector<TilePos, PageAllocator<TilePos>> back{goal};  // nearest the goal first
    auto back_of = [&](const TilePos& t, std::uint8_t f) { return TilePos{t.x - NX[f - 1], t.y - NY[f - 1]}; };
    TilePos next = goal;                               // one tile nearer the goal than `here`
    TilePos here = back_of(goal, visited.get(goal));  // the goal is not the start, so it was reached by a step
    for (;;) {
        const std::uint8_t f = visited.get(here);
        if (f == FROM_START) break;
        const TilePos prev = back_of(here, f);
        if (here.x - prev.x != next.x - here.x || here.y - prev.y != next.y - here.y) back.push_back(here);
        next = here;
        here = prev;
    }
    return std::vector<TilePos>(back.rbegin(), back.rend());
}

}  // namespace

std::vector<TilePos> plan_long_route(int tx, int ty, std::optional<int> sx, std::optional<int> sy, long long max_nodes,
                                     const TileSet* closed) {
    if (!sx || !sy) {
        auto& f = shared_state::position();
        std::lock_guard g(shared_state::info_lock);
        if (!sx) sx = f.x.load();
        if (!sy) sy = f.y.load();
    }
    const TilePos start{*sx, *sy}, goal{tx, ty};
    if (start == goal) return {};
    const std::shared_ptr<const PlanGrid> grid = plan_grid();
    const std::optional<WallBox> box = grid->bbox();
    if (!box) return {};
    const WallBox& b = *box;
    if (!(b.x0 <= goal.x && goal.x <= b.x1 && b.y0 <= goal.y && goal.y <= b.y1)) return {};

    Work w;
    const long long area = (static_cast<long long>(b.x1) - b.x0 + 1) * (static_cast<long long>(b.y1) - b.y0 + 1);
    std::vector<TilePos> out;
    if (area <= FLAT_LIMIT) {
        FlatVisited visited(w, b);
        out = search(visited, w.queue, *grid, b, start, goal, max_nodes, closed);
    } else {
        HashVisited visited;
        out = search(visited, w.queue, *grid, b, start, goal, max_nodes, closed);
    }
    return out;
}

}  // namespace corvel::navigation
