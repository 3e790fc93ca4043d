// What the engines and the loader ask of the system they run on. Declared here and defined by the
// platform layer the program is linked with (platform/ on Linux), so that sim/ and load/ are
// standard C++ alone and a build for another system brings its own definitions.
#pragma once

#include <cstddef>

// The huge page of the systems the program is tuned for.
inline constexpr size_t kHugePage = size_t{2} << 20;

// The processors the process may run on; at least 1.
size_t UsableProcessors();

// Asks for huge pages on the whole 2 MiB pages inside an array not yet written, so that filling
// it faults once per 2 MiB rather than once per page. Only a hint: where there are none, nothing.
void AdviseHugePages(const void* data, size_t bytes);

// Makes the pages of [from, from + bytes) present, their contents kept: where the system cannot,
// nothing, and the memory faults in as it is written.
void PopulatePages(const void* from, size_t bytes);

// Fresh zeroed memory of bytes, had from the system in whole pages, or nullptr when there is none;
// given back with FreePages and the same size.
void* MapZeroedPages(size_t bytes);
void FreePages(void* memory, size_t bytes);

// Memory for machine code the program writes, writable and not yet executable, or nullptr where
// the system gives none, or where GATESIM_GENERATED_CODE=off in the environment turns generated
// code off; given back with FreePages. Once written, MakeCodeRunnable turns it executable and no
// longer writable: false where the system refuses, and then the code must not be run.
void* MapCodePages(size_t bytes);
bool MakeCodeRunnable(void* memory, size_t bytes);

// How much of the calling thread's stack is in use and how much is left, for code whose depth of
// recursion the input decides (nested sub-networks).
struct StackUse {
    size_t used;  // from the top of the stack down to the caller
    size_t left;  // from the caller down to the stack's end; unlimited when the bounds are unknown
};
StackUse CurrentStackUse();
