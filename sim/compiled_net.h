// The fast engine: a net compiled, for one pattern of known inputs, into a straight-line program of
// and, or, xor and not over known bits, run on a batch of vectors at once, one bit lane per vector.
// It gives exactly the results of EvaluateNet; nets it cannot reproduce are not compiled. It works
// on words of bits only: turning vector lines into lanes and lanes into result lines is the
// business of the code that reads and writes those lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/net.h"

struct Program;

class CompiledNet {
public:
    // Vectors run together by one call of Run, and the 64-bit words that hold a lane each.
    static constexpr size_t kBatch = 256;
    static constexpr size_t kWords = kBatch / 64;

    // Compiles for vectors whose first knownInputs inputs are known and the rest unknown. Returns
    // nothing for a net that keeps values from one evaluation to the next (see ResetsAllWires) or
    // whose program would grow beyond reason (feedback that keeps changing over many passes).
    // threads: how many share the build; 0 for ThreadsForGates.
    //
    // Which loop Run goes through: generated machine code where this machine allows it (see
    // GeneratedCode), else the interpreted loop; or the interpreted loop whatever the machine, to
    // hold the two against each other. The program is laid out for the loop chosen.
    enum class Kernel { kFastest, kInterpreted };
    static std::unique_ptr<CompiledNet> Compile(const TNet& net, int32_t knownInputs, size_t threads = 0,
                                                Kernel kernel = Kernel::kFastest);

    // A copy for another thread: the program is shared, the registers are its own.
    std::unique_ptr<CompiledNet> Twin() const;

    ~CompiledNet();
    int32_t KnownInputs() const;
    int32_t OutputCount() const { return static_cast<int32_t>(outputWords_.size()); }
    // Number of operations in the program, after dead and repeated ones are dropped.
    size_t OperationCount() const;

    // The loop Run goes through from now on: a program laid out for generated code runs in the
    // interpreted loop as well, in its order.
    void UseKernel(Kernel kernel) { kernel_ = kernel; }
    // Whether Run goes through generated code.
    bool RunsGeneratedCode() const;

    // Runs one batch. inputs holds kWords words for each known input, input k's from inputs[k * kWords]
    // on; bit b of word w is vector 64 w + b. Lanes beyond the vectors of a short batch are ignored.
    void Run(const uint64_t* inputs);
    // After Run, output j's kWords words, laid out as an input's. Valid until the next Run.
    const uint64_t* OutputWords(size_t j) const { return outputWords_[j]; }
    // The outputs that are unknown in every vector of the pattern, in increasing order; their words
    // read 0.
    const std::vector<size_t>& UnknownOutputs() const { return unknownOutputs_; }
    // Every register of the program as the last Run left it.
    const std::vector<uint64_t>& Registers() const { return registers_; }

private:
    explicit CompiledNet(std::shared_ptr<const Program> program);
    std::shared_ptr<const Program> program_;
    std::vector<uint64_t> registers_;
    std::vector<const uint64_t*> outputWords_;
    std::vector<size_t> unknownOutputs_;
    Kernel kernel_ = Kernel::kFastest;
};
