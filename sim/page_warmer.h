// Faults in the pages of arrays about to be filled, on a thread of its own, so that the system's
// clearing of fresh memory runs beside the filling instead of inside it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

class PageWarmer {
public:
    // Without a second processor, or a thread, it does nothing.
    PageWarmer();
    ~PageWarmer();
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    // Asks for the pages of [from, from + bytes) to be made present. The contents stay as they
    // are, so the range may be filled at the same time; memory freed meanwhile is only mapped.
    void Warm(const void* from, size_t bytes);

    // For memory that will be written all over at once: the warmer takes the second half of the
    // range while the calling thread makes the first half present, so that both clear pages.
    void WarmTogether(const void* from, size_t bytes);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<uintptr_t, size_t>> requests_;
    bool stop_ = false;
    std::thread thread_;
};
