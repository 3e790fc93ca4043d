/*
 * Takes memory for a zeroed word array from one of two sources, whole system pages from kHugePage
 * bytes up and calloc below, and keeps in mapped_ which one has to take it back. Moving hands over
 * pointer, count and flag together and leaves the source empty.
 */
#include "sim/zeroed_words.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

ZeroedWords::ZeroedWords(size_t count) : count_(count) {
    if (count == 0) return;
    // Without this, 2^61 words would wrap to 0 bytes where size_t has 64 bits.
    if (count > SIZE_MAX / sizeof(uint64_t)) throw std::bad_alloc();
    size_t bytes = count * sizeof(uint64_t);
    if (bytes >= kHugePage) {
        void* memory = MapZeroedPages(bytes);
        if (!memory) throw std::bad_alloc();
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
    // Moving onto itself would otherwise free the words it is to keep.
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
        FreePages(words_, count_ * sizeof(uint64_t));
    else
        std::free(words_);
    // A second Release then does nothing.
    words_ = nullptr;
}
