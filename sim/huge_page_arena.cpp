#include "sim/huge_page_arena.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "sim/system.h"

HugePageArena::~HugePageArena() {
    for (auto [memory, bytes] : blocks_) FreePages(memory, bytes);
}

// Blocks of 8 MiB, or whole huge pages enough for a larger request; the rest of a block too small
// for a request is left unused.
void* HugePageArena::do_allocate(size_t bytes, size_t alignment) {
    constexpr size_t kBlock = size_t{8} << 20;
    std::lock_guard<std::mutex> lock(mutex_);
    uintptr_t at = (next_ + alignment - 1) & ~(uintptr_t{alignment} - 1);
    if (next_ == 0 || at > end_ || end_ - at < bytes) {
        if (bytes > SIZE_MAX - alignment - kHugePage) throw std::bad_alloc();
        size_t size = std::max(kBlock, (bytes + alignment + kHugePage - 1) & ~(kHugePage - 1));
        blocks_.reserve(blocks_.size() + 1);
        void* memory = MapZeroedPages(size);
        if (!memory) throw std::bad_alloc();
        if (hugePages_) AdviseHugePages(memory, size);
        blocks_.emplace_back(memory, size);
        next_ = reinterpret_cast<uintptr_t>(memory);
        end_ = next_ + size;
        at = (next_ + alignment - 1) & ~(uintptr_t{alignment} - 1);
    }
    next_ = at + bytes;
    return reinterpret_cast<void*>(at);
}
