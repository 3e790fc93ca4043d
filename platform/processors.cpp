#include "platform/processors.h"

#include <sched.h>

#include <vector>

size_t UsableProcessors() {
    // A fixed set holds 1,024 processors; larger machines need a set of their size.
    for (size_t count = CPU_SETSIZE; count <= (size_t{1} << 20); count *= 2) {
        std::vector<cpu_set_t> sets((CPU_ALLOC_SIZE(count) + sizeof(cpu_set_t) - 1) / sizeof(cpu_set_t));
        size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, sets.data());
        if (sched_getaffinity(0, size, sets.data()) == 0) {
            int usable = CPU_COUNT_S(size, sets.data());
            return usable > 0 ? static_cast<size_t>(usable) : 1;
        }
    }
    return 1;
}
