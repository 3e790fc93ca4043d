// The stack as the loader measures it (sim/system.h).
#include <pthread.h>

#include <cstdint>
#include <limits>

#include "sim/system.h"

namespace {

// Both ends stay 0 when the lookup fails; CurrentStackUse takes a high of 0 as unknown.
struct StackBounds {
    uintptr_t low = 0;
    uintptr_t high = 0;
};

// Asking for the bounds reads /proc/self/maps on the main thread, so each thread asks once.
StackBounds BoundsOfThisThread() {
    StackBounds bounds;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return bounds;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0 && address != nullptr) {
        bounds.low = reinterpret_cast<uintptr_t>(address);
        bounds.high = bounds.low + size;
    }
    pthread_attr_destroy(&attributes);
    return bounds;
}

}  // namespace

StackUse CurrentStackUse() {
    thread_local const StackBounds bounds = BoundsOfThisThread();
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (bounds.high == 0 || here < bounds.low || here > bounds.high)
        return {0, std::numeric_limits<size_t>::max()};
    // The stack grows downwards: with low 1000 and high 9000, a frame at 7000 gives 2000 used and
    // 6000 left.
    return {bounds.high - here, here - bounds.low};
}
