// Vector files for gatesim: one line per input vector, character k standing for input k.
#pragma once

#include <cstdint>
#include <string>

struct VectorRequest {
    bool exhaustive = false;
    uint64_t count = 0;  // random vectors, when not exhaustive
    uint64_t seed = 1;
};

constexpr int MaxExhaustiveInputs = 20;

// Exhaustive vectors count in binary with input 0 as the most significant digit. Random vectors
// come from a 64-bit Mersenne Twister, whose sequence is fixed for a seed on every platform.
// Throws EBadInput for exhaustive vectors over more than MaxExhaustiveInputs inputs.
std::string VectorText(int inputCount, const VectorRequest& request);
