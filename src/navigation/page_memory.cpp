#include "navigation/page_memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace corvel::navigation {

namespace {
constexpr std::size_t PAGE_BLOCK_MIN = 64 * 1024;
}

void* take_pages(std::size_t bytes) {
    if (bytes < PAGE_BLOCK_MIN) return ::operator new(bytes);
    return take_whole_pages(bytes);
}

void give_pages(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes < PAGE_BLOCK_MIN) {
        ::operator delete(block);
        return;
    }
    give_whole_pages(block, bytes);
}

void* take_whole_pages(std::size_t bytes) {
#if defined(_WIN32)
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) throw std::bad_alloc();
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#endif
    return p;
}

void give_whole_pages(void* block, std::size_t bytes) noexcept {
    if (!block) return;
#if defined(_WIN32)
    VirtualFree(block, 0, MEM_RELEASE);
#else
    munmap(block, bytes);
#endif
}

}  // namespace corvel::navigation
