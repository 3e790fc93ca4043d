// The compiled program: two-operand instructions over a small set of reused registers, each
// register a bit lane per vector of a batch. Registers are reused so that the working set of a
// net of a million gates stays in the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sim/zeroed_words.h"
#include "sim/compiled_net.h"

class GeneratedCode;

struct Program {
    // Vectors run together, one bit each; a register is one AVX2 vector of this many bits.
    static constexpr size_t kBatch = CompiledNet::kBatch;
    static constexpr size_t kWords = kBatch / 64;

    // Two operands each: an operation on more is a chain of these into its target. kind is an
    // OpKind in its low bits; the first instruction of a stretch of one kind also holds there, from
    // bit kRunShift on, how many instructions the stretch has. The offsets count words from the
    // first register.
    static constexpr uint32_t kRunShift = 8;
    struct Instruction {
        uint32_t kind;
        uint32_t target, first, second;
    };

    int32_t knownInputs = 0;
    std::vector<std::pair<int32_t, uint32_t>> inputs;  // input index, register
    // Written on several threads once its length is known.
    std::vector<Instruction, UnwrittenAllocator<Instruction>> code;
    size_t operationCount = 0;  // operations of the net, before they are cut into instructions
    // What each output reads.
    enum class Source : uint8_t { kRegister, kZero, kOne, kNotKnown };
    struct Output {
        Source source;
        uint32_t reg;  // for kRegister
    };
    std::vector<Output> outputs;
    size_t registerCount = 0;
    // Whether the code comes in marked stretches of one kind; otherwise every kind is run by one
    // formula, with no branch.
    bool grouped = false;

    // The code as machine code, where it was made (see GeneratedCode): Run goes through it.
    std::shared_ptr<const GeneratedCode> generated;

    // The code reads nothing but registers, so threads can each run it over registers of their own.
    static uint64_t* Register(uint64_t* registers, uint32_t r) { return registers + size_t{r} * kWords; }
    // Runs the code once over registerCount registers, the inputs' registers filled: by the
    // generated code where there is some, else by the interpreted loop. Both leave every register
    // the same.
    void Run(uint64_t* registers) const;
    void RunInterpreted(uint64_t* registers) const;
};
