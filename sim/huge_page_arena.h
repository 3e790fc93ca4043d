// Memory for arrays filled on several threads, had in whole huge pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <utility>
#include <vector>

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
