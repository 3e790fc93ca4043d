// Pages of memory as the engines ask for them (sim/system.h).
#include <sys/mman.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/process.h"

#include "sim/system.h"

void AdviseHugePages(const void* data, size_t bytes) {
    auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

// Only a hint: on a system without the call, or for a range no longer mapped, the filling faults
// the pages in as it goes.
void PopulatePages(const void* from, size_t bytes) {
    constexpr uintptr_t kPage = 4096;
    auto at = reinterpret_cast<uintptr_t>(from);
    uintptr_t begin = at & ~(kPage - 1);
    ::madvise(reinterpret_cast<void*>(begin), at + bytes - begin, MADV_POPULATE_WRITE);
}

void* MapZeroedPages(size_t bytes) {
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void FreePages(void* memory, size_t bytes) { ::munmap(memory, bytes); }

// A kernel that forbids executable memory (made writable first) says so at the mmap or the
// mprotect; the engines then run the interpreted loop.
void* MapCodePages(size_t bytes) {
    static const bool off = EnvironmentVariable("GATESIM_GENERATED_CODE") == std::optional<std::string>("off");
    if (off) return nullptr;
    return MapZeroedPages(bytes);
}

bool MakeCodeRunnable(void* memory, size_t bytes) { return ::mprotect(memory, bytes, PROT_READ | PROT_EXEC) == 0; }
