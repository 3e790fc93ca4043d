/*
 * Chooses how many bytes a stretch has, and runs the same work on several threads, each with its
 * own net.
 */
#include "app/stretches.h"

#include <algorithm>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kSmallestStretch = uint64_t{1} << 18;
constexpr uint64_t kLargestStretch = uint64_t{1} << 20;
constexpr uint64_t kStretchesPerThread = 16;

}  // namespace

uint64_t StretchBytes(uint64_t size, size_t threads, uint64_t given) {
    if (given > 0) return given;
    // 32 MiB on 4 threads gives 32 MiB / 64 = 512 KiB, within the limits; threads must not be 0.
    return std::clamp(size / (threads * kStretchesPerThread), kSmallestStretch, kLargestStretch);
}

size_t RunOnTwins(CompiledNet& program, size_t threads, const std::function<void(CompiledNet&)>& work) {
    std::vector<std::unique_ptr<CompiledNet>> twins;
    std::vector<std::thread> workers;
    try {
        workers.reserve(threads - 1);
        for (size_t t = 1; t < threads; ++t) twins.push_back(program.Twin());
    } catch (const std::bad_alloc&) {
        // Fewer threads, then.
    }
    // Threads start only once the twins are complete, as each keeps a reference into the vector.
    for (std::unique_ptr<CompiledNet>& twin : twins) {
        try {
            workers.emplace_back([&work, &twin] { work(*twin); });
        } catch (...) {
            break;
        }
    }
    work(program);
    for (std::thread& worker : workers) worker.join();
    return workers.size();
}
