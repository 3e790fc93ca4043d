#include "sim/share_out.h"

#include <algorithm>

#include "sim/system.h"
#include "sim/zeroed_words.h"

namespace {

constexpr size_t kGatesSharedOut = size_t{1} << 16;
// The threads a pass over a large net takes at most, as many as the loader reads a large file with:
// more was never measured, so it is untried rather than known to be slower.
constexpr size_t kMostThreads = 8;
constexpr size_t kChunksPerThread = 16;

}  // namespace

size_t ThreadsForGates(size_t gates) {
    return gates >= kGatesSharedOut ? std::min(UsableProcessors(), kMostThreads) : 1;
}

void ShareOut(Crew& crew, size_t count, const std::function<void(size_t, size_t)>& work) {
    // For 1000 items on 4 threads a chunk is 1000 / 64 = 15, giving 67 chunks, the last of 10. A
    // count of 0 gives none.
    size_t chunk = std::max<size_t>(count / (crew.Threads() * kChunksPerThread), 1);
    crew.Run((count + chunk - 1) / chunk, [&](size_t i) { work(i * chunk, std::min(count, (i + 1) * chunk)); });
}

std::unique_ptr<uint32_t[]> FilledOnThreads(Crew& crew, size_t count, uint32_t value) {
    auto words = std::make_unique_for_overwrite<uint32_t[]>(count);
    AdviseHugePages(words.get(), count * sizeof(uint32_t));
    ShareOut(crew, count, [&](size_t begin, size_t end) { std::fill(words.get() + begin, words.get() + end, value); });
    return words;
}
