#include "navigation/astar_workspace.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>


namespace corvel::navigation::astar_detail {

namespace {

// Kept memory beyond four times what the last plans needed, and more than this, is given back (the large
// arrays live in whole pages of their own, so the system gets them back at once).
constexpr std::size_t SLACK_BYTES = 1u << 20;

struct Pool {
    std::mutex m;
    std::unique_ptr<Work> idle;  // one: plans that follow each other share it
    int leased = 0;              // workspaces in plans now
};
Pool& pool() {
    // state kept: scratch buffers, each cleared when it is lent
    static Pool& p = *new Pool;  // never destroyed: a planning daemon thread may still hand back at exit
    return p;
}

template <class V>
void shrink_vector(V& v, std::size_t keep) {
    if (v.capacity() <= keep) return;
    V smaller;
    smaller.reserve(keep);
    smaller.swap(v);
}

// Cuts a cleaned workspace down when it keeps much more than the last plans needed (recorded with
// this one).
void fit_to_recent_plans(Work& w, std::size_t need, std::size_t cells, std::size_t slots, std::size_t nodes) {
    w.recent_need[w.plans++ % Work::HISTORY] = need;
    std::size_t most = 0;
    for (std::size_t n : w.recent_need) most = std::max(most, n);
    const std::size_t kept = w.kept_bytes();
    if (kept <= 4 * most + SLACK_BYTES) return;
    // Down to this plan's needs: the earlier ones in the window needed no more than a quarter of what
    // is kept, and a later larger plan grows the arrays again.
    w.cells.trim_to(cells, slots);
    w.nodes.trim_to(nodes);
    for (std::size_t b = 0; b < RADIX_BUCKETS; ++b) shrink_vector(w.radix[b], std::max(w.radix_peak[b], RADIX_BUCKET_MIN));
    shrink_vector(w.heap, w.peak_heap);
}

}  // namespace

void CellPages::begin(long long width, long long height) {
    pages_wide_ = (width + SIDE - 1) >> SHIFT;
    const long long pages_high = (height + SIDE - 1) >> SHIFT;
    dir_.assign(static_cast<std::size_t>(pages_wide_ * pages_high), 0);
    cells_.clear();
}

std::uint32_t CellPages::add_page(std::size_t slot) {
    const std::uint32_t page = static_cast<std::uint32_t>(cells_.size() / PAGE) + 1;
    cells_.resize(cells_.size() + PAGE, 0);
    dir_[slot] = page;
    return page;
}

void CellPages::clean() {
    cells_.clear();
    dir_.clear();
}

void CellPages::trim_to(std::size_t cells, std::size_t slots) {
    shrink_vector(cells_, cells);
    shrink_vector(dir_, slots);
}

void NodePool::trim_to(std::size_t nodes) {
    const std::size_t chunks = (nodes + CHUNK - 1) / CHUNK;
    if (chunks_.size() <= chunks) return;
    chunks_.resize(chunks);
    chunks_.shrink_to_fit();
}

WorkLease::WorkLease() {
    {
        std::lock_guard g(pool().m);
        w_ = std::move(pool().idle);
        ++pool().leased;
    }
    if (w_) return;
    try {
        w_ = std::make_unique<Work>();
    } catch (...) {  // no lease after all
        std::lock_guard g(pool().m);
        --pool().leased;
        throw;
    }
}

WorkLease::~WorkLease() {
    Work& w = *w_;
    const std::size_t cells = w.cells.cells_used(), slots = w.cells.slots_used(), nodes = w.nodes.size();
    w.peak_radix = 0;
    for (std::size_t b = 0; b < RADIX_BUCKETS; ++b) {
        w.radix_peak[b] = std::max(w.radix_peak[b], w.radix[b].size());
        w.peak_radix += w.radix_peak[b];
    }
    w.peak_heap = w.heap.size();
    const std::size_t need = w.used_bytes();
    try {
        w.cells.clean();
        w.nodes.clear();
        for (RadixBucket& b : w.radix) b.clear();
        w.heap.clear();
        fit_to_recent_plans(w, need, cells, slots, nodes);
        w.radix_peak.fill(0);
    } catch (const std::bad_alloc&) {  // no memory to shrink into: let the whole workspace go instead
        w_.reset();
    }
    {
        // Kept only by the last plan to end: while other plans run, an idle workspace beside theirs would
        // be one more than the threads planning need, and most of the memory that planning at once adds.
        std::lock_guard g(pool().m);
        if (--pool().leased == 0 && w_ && !pool().idle) pool().idle = std::move(w_);
    }
    w_.reset();  // another plan is running, or handed its workspace back first: one idle workspace is enough
}

std::size_t idle_bytes() {
    std::lock_guard g(pool().m);
    return pool().idle ? pool().idle->kept_bytes() : 0;
}

}  // namespace corvel::navigation::astar_detail
