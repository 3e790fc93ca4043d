// A plain reading of a program's code, for the tests of the ways it is run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/program_builder.h"

// The registers after the code, run one instruction after another, a word at a time. The stretch
// marks a grouping puts in the kind field are ignored.
inline std::vector<uint64_t> Interpret(const std::vector<Program::Instruction>& code, std::vector<uint64_t> words) {
    constexpr size_t kWords = Program::kWords;
    constexpr uint32_t kKindMask = (1u << Program::kRunShift) - 1;
    for (const Program::Instruction& op : code)
        for (size_t w = 0; w < kWords; ++w) {
            uint64_t a = words[op.first + w], b = words[op.second + w], out = 0;
            switch (op.kind & kKindMask) {
                case kAnd: out = a & b; break;
                case kOr: out = a | b; break;
                case kXor: out = a ^ b; break;
                case kNot: out = ~a; break;
                case kNand: out = ~(a & b); break;
                case kNor: out = ~(a | b); break;
                case kXnor: out = ~(a ^ b); break;
            }
            words[op.target + w] = out;
        }
    return words;
}
