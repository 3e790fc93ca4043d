/*
 * Zeroed arrays and arena blocks both come from anonymous mappings or calloc, which supply zeroed
 * memory without a pass to clear it. An array records which of the two it got, since its release
 * must match. The arena moves a cursor through its newest block under a mutex and unmaps its
 * blocks only on destruction.
 */
#include "platform/zeroed_words.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void AdviseHugePages(const void* data, size_t bytes) {
    // Rounds the start up and the end down, so neighbouring memory is left out: an array from 1
    // MiB to 7 MiB gives 2 MiB to 6 MiB. One that covers no whole huge page gives begin >= end,
    // and no call.
    auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

ZeroedWords::ZeroedWords(size_t count) : count_(count) {
    if (count == 0) return;
    if (count > SIZE_MAX / sizeof(uint64_t)) throw std::bad_alloc();
    size_t bytes = count * sizeof(uint64_t);
    if (bytes >= kHugePage) {
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        // Only a hint: without huge pages the table works the same, a little slower.
        AdviseHugePages(memory, bytes);
        words_ = static_cast<uint64_t*>(memory);
        mapped_ = true;
    } else {
        words_ = static_cast<uint64_t*>(std::calloc(count, sizeof(uint64_t)));
        if (!words_) throw std::bad_alloc();
    }
}

ZeroedWords::ZeroedWords(ZeroedWords&& other) noexcept
    : words_(std::exchange(other.words_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ZeroedWords& ZeroedWords::operator=(ZeroedWords&& other) noexcept {
    if (this != &other) {
        Release();
        words_ = std::exchange(other.words_, nullptr);
        count_ = std::exchange(other.count_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

ZeroedWords::~ZeroedWords() { Release(); }

void ZeroedWords::Release() {
    if (!words_) return;
    if (mapped_)
        ::munmap(words_, count_ * sizeof(uint64_t));
    else
        std::free(words_);
    // A null pointer marks nothing owned, so a second release does nothing.
    words_ = nullptr;
}

HugePageArena::~HugePageArena() {
    for (auto [memory, bytes] : blocks_) ::munmap(memory, bytes);
}

// Blocks of 8 MiB, or whole huge pages enough for a larger request; the rest of a block too small
// for a request is left unused.
void* HugePageArena::do_allocate(size_t bytes, size_t alignment) {
    constexpr size_t kBlock = size_t{8} << 20;
    std::lock_guard<std::mutex> lock(mutex_);
    uintptr_t at = (next_ + alignment - 1) & ~(uintptr_t{alignment} - 1);
    // at > end_ is tested first, as end_ - at would otherwise wrap.
    if (next_ == 0 || at > end_ || end_ - at < bytes) {
        if (bytes > SIZE_MAX - alignment - kHugePage) throw std::bad_alloc();
        // The alignment is added as slack: 8 MiB aligned to 64 bytes gets a block of 10 MiB.
        size_t size = std::max(kBlock, (bytes + alignment + kHugePage - 1) & ~(kHugePage - 1));
        // Room is made before mapping, so that recording the block cannot throw and leak it.
        blocks_.reserve(blocks_.size() + 1);
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        if (hugePages_) AdviseHugePages(memory, size);
        blocks_.emplace_back(memory, size);
        next_ = reinterpret_cast<uintptr_t>(memory);
        end_ = next_ + size;
        at = (next_ + alignment - 1) & ~(uintptr_t{alignment} - 1);
    }
    next_ = at + bytes;
    return reinterpret_cast<void*>(at);
}
