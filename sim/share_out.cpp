#include "sim/share_out.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace {

constexpr size_t kGatesSharedOut = size_t{1} << 16;
constexpr size_t kMostThreads = 8;

}  // namespace

void ShareOut(size_t count, size_t chunk, size_t threads, const std::function<void(size_t, size_t)>& work) {
    if (count == 0) return;
    chunk = std::max<size_t>(chunk, 1);
    threads = std::clamp<size_t>(threads, 1, (count + chunk - 1) / chunk);
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t begin; (begin = next.fetch_add(chunk, std::memory_order_relaxed)) < count;)
            work(begin, std::min(begin + chunk, count));
    };
    std::vector<std::thread> crew;
    crew.reserve(threads - 1);  // a failure to grow it after a thread started would leave that one running
    for (size_t t = 1; t < threads; ++t) {
        try {
            crew.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // the threads there are take every chunk
        }
    }
    run();
    for (std::thread& thread : crew) thread.join();
}

size_t ThreadsForGates(size_t gates) {
    return gates >= kGatesSharedOut ? std::min(UsableProcessors(), kMostThreads) : 1;
}
