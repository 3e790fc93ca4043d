/*
 * Passes address ranges through a queue under a mutex to one background thread, which takes them
 * in order of arrival and populates their pages with the lock released, so callers can queue more
 * meanwhile.
 */
#include "sim/page_warmer.h"

#include <system_error>

#include "sim/system.h"

PageWarmer::PageWarmer() {
    if (UsableProcessors() <= 1) return;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // Filling faults the pages in itself, as without a warmer.
    }
}

PageWarmer::~PageWarmer() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void PageWarmer::Warm(const void* from, size_t bytes) {
    if (!thread_.joinable() || bytes == 0) return;
    {
        std::lock_guard lock(mutex_);
        requests_.emplace_back(reinterpret_cast<uintptr_t>(from), bytes);
    }
    wake_.notify_one();
}

void PageWarmer::WarmTogether(const void* from, size_t bytes) {
    if (!thread_.joinable()) return;
    // The warmer's half is queued before the caller starts on its own, so both run at once: of
    // 4097 bytes the caller takes 2048, the warmer 2049.
    size_t half = bytes / 2;
    Warm(static_cast<const char*>(from) + half, bytes - half);
    PopulatePages(from, half);
}

void PageWarmer::Run() {
    for (;;) {
        std::pair<uintptr_t, size_t> request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !requests_.empty(); });
            // Stopping goes before waiting ranges: those are dropped, and the destructor's join
            // waits at most for the one in hand.
            if (stop_) return;
            request = requests_.front();
            requests_.pop_front();
        }
        PopulatePages(reinterpret_cast<const void*>(request.first), request.second);
    }
}
