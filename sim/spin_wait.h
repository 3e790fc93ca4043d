// Waiting on another thread that is usually only microseconds away.
#pragma once

#include <atomic>
#include <cstdint>

// Waits until done(), which changes only with counter: a spin of some tens of microseconds first,
// since the other side is usually that close, then the system's wait.
template <typename Done>
inline void AwaitChange(std::atomic<uint32_t>& counter, Done done) {
    for (int spins = 0; spins < 256; ++spins) {
        if (done()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    for (uint32_t seen = counter.load(std::memory_order_acquire); !done(); seen = counter.load(std::memory_order_acquire))
        counter.wait(seen, std::memory_order_acquire);
}

