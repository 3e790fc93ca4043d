// An array of 64-bit words that starts zeroed, for large tables read at random: from 2 MiB up it
// is mapped in huge pages where the system allows, so that random reads miss the TLB far less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <mutex>
#include <utility>
#include <vector>

class ZeroedWords {
public:
    ZeroedWords() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit ZeroedWords(size_t count);
    ZeroedWords(ZeroedWords&& other) noexcept;
    ZeroedWords& operator=(ZeroedWords&& other) noexcept;
    ~ZeroedWords();

    uint64_t* Data() { return words_; }
    const uint64_t* Data() const { return words_; }
    size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    uint64_t& operator[](size_t i) { return words_[i]; }
    const uint64_t& operator[](size_t i) const { return words_[i]; }

private:
    void Release();
    uint64_t* words_ = nullptr;
    size_t count_ = 0;
    bool mapped_ = false;
};

// For arrays grown in one step and filled by several threads: growth leaves the new elements
// unwritten, so that the threads that fill them touch their pages first.
template <typename T>
struct UnwrittenAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnwrittenAllocator<U>;
    };
    template <typename U>
    void construct(U* element) noexcept {
        ::new (static_cast<void*>(element)) U;
    }
    template <typename U, typename... Args>
    void construct(U* element, Args&&... args) {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }
};

// Asks for huge pages on the whole 2 MiB pages inside an array not yet written, so that filling
// it faults once per 2 MiB rather than once per page. Only a hint.
void AdviseHugePages(const void* data, size_t bytes);

// Room for count elements of an array about to be filled, in huge pages where the system allows: a
// fault costs about as much for 2 MiB as for 4 KiB, and an array of a large net takes thousands.
template <typename T, typename Allocator>
void ReserveInHugePages(std::vector<T, Allocator>& array, size_t count) {
    array.reserve(count);
    AdviseHugePages(array.data(), array.capacity() * sizeof(T));
}

template <typename T, typename Allocator>
void FillInHugePages(std::vector<T, Allocator>& array, size_t count, const T& value) {
    ReserveInHugePages(array, count);
    array.assign(count, value);
}

// Memory for the many arrays of some hundred KiB that a job fills on several threads, had in whole
// huge pages where the system allows: on its own, each would be had a small page at a time, and a
// small page's first touch costs about what a huge page's does. Freed memory is kept until the
// arena goes. Safe to allocate from on several threads. Without hugePages, the same in small pages:
// for a few KiB, a huge page would be cleared whole.
class HugePageArena : public std::pmr::memory_resource {
public:
    explicit HugePageArena(bool hugePages = true) : hugePages_(hugePages) {}
    ~HugePageArena() override;
    HugePageArena(const HugePageArena&) = delete;
    HugePageArena& operator=(const HugePageArena&) = delete;

private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    bool hugePages_;
    std::mutex mutex_;
    std::vector<std::pair<void*, size_t>> blocks_;
    uintptr_t next_ = 0;
    uintptr_t end_ = 0;
};
