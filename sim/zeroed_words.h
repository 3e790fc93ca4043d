// An array of 64-bit words that starts zeroed, for large tables read at random: from 2 MiB up it
// is mapped in huge pages where the system allows, so that random reads miss the TLB far less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "sim/system.h"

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

// Room for count elements of an array about to be filled, in huge pages where the system allows: a
// fault costs about as much for 2 MiB as for 4 KiB, and an array of a large net takes thousands.
template <typename Array>
void ReserveInHugePages(Array& array, size_t count) {
    array.reserve(count);
    AdviseHugePages(array.data(), array.capacity() * sizeof(typename Array::value_type));
}

template <typename T, typename Allocator>
void FillInHugePages(std::vector<T, Allocator>& array, size_t count, const T& value) {
    ReserveInHugePages(array, count);
    array.assign(count, value);
}
