// How much of the calling thread's stack is in use and how much is left, for code whose depth of
// recursion the input decides (nested sub-networks).
#pragma once

#include <cstddef>

struct StackUse {
    size_t used;  // from the top of the stack down to the caller
    size_t left;  // from the caller down to the stack's end; unlimited when the bounds are unknown
};

StackUse CurrentStackUse();
