#pragma once
// Memory for the planners' large per-plan arrays, taken from the system in whole pages and given back
// to it on release, so the resident set falls as soon as an array is let go. A general-purpose heap
// keeps freed blocks for reuse in per-thread arenas, where a plan on another thread never finds them.
//
//   std::vector<std::uint32_t, PageAllocator<std::uint32_t>> cells;
//
// Blocks under 64 kB come from the ordinary heap.
#include <cstddef>
#include <new>

namespace corvel::navigation {

void* take_pages(std::size_t bytes);                     // throws std::bad_alloc
void give_pages(void* block, std::size_t bytes) noexcept;  // bytes as given to take_pages
// The same without the heap for small blocks: for arrays that start small and grow by doubling, whose
// outgrown blocks would otherwise be left scattered in the growing thread's heap. A block reads as
// zeros, and its pages take memory only once touched.
void* take_whole_pages(std::size_t bytes);
void give_whole_pages(void* block, std::size_t bytes) noexcept;

// Where an allocator's blocks come from: small ones from the heap, or every block in whole pages.
struct SmallFromHeap {
    static void* take(std::size_t bytes) { return take_pages(bytes); }
    static void give(void* p, std::size_t bytes) noexcept { give_pages(p, bytes); }
};
struct WholePages {
    static void* take(std::size_t bytes) { return take_whole_pages(bytes); }
    static void give(void* p, std::size_t bytes) noexcept { give_whole_pages(p, bytes); }
};

template <class T, class Source = SmallFromHeap>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U, Source>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(Source::take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { Source::give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PageAllocator<U, Source>&) const noexcept {
        return true;
    }
};
template <class T>
using WholePageAllocator = PageAllocator<T, WholePages>;

}  // namespace corvel::navigation
