#include "platform/page_warmer.h"

#include <sys/mman.h>

#include <system_error>

#include "platform/processors.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

PageWarmer::PageWarmer() {
    if (!SeveralProcessors()) return;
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

namespace {

// Only a hint: on a system without the call, or for a range no longer mapped, the filling faults
// the pages in as it goes.
void Populate(uintptr_t from, size_t bytes) {
    constexpr uintptr_t kPage = 4096;
    uintptr_t begin = from & ~(kPage - 1);
    ::madvise(reinterpret_cast<void*>(begin), from + bytes - begin, MADV_POPULATE_WRITE);
}

}  // namespace

void PageWarmer::WarmTogether(const void* from, size_t bytes) {
    if (!thread_.joinable()) return;
    size_t half = bytes / 2;
    Warm(static_cast<const char*>(from) + half, bytes - half);
    Populate(reinterpret_cast<uintptr_t>(from), half);
}

void PageWarmer::Run() {
    for (;;) {
        std::pair<uintptr_t, size_t> request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !requests_.empty(); });
            if (stop_) return;
            request = requests_.front();
            requests_.pop_front();
        }
        Populate(request.first, request.second);
    }
}
