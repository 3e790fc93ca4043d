// The fast engine: a net compiled, for one pattern of known inputs, into a straight-line program of
// and, or, xor and not over known bits, run on many vectors at once, one bit lane per vector.
// It gives exactly the results of EvaluateNet; nets it cannot reproduce are not compiled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/net.h"

class CompiledNet {
public:
    // Vectors evaluated together by one call of EvaluateLines.
    static constexpr size_t kBatch = 256;

    // Compiles for vectors whose first knownInputs inputs are known and the rest unknown. Returns
    // nothing for a net that keeps values from one evaluation to the next (see ResetsAllWires) or
    // whose program would grow beyond reason (feedback that keeps changing over many passes).
    static std::unique_ptr<CompiledNet> Compile(const TNet& net, int32_t knownInputs);

    ~CompiledNet();
    int32_t KnownInputs() const;
    int32_t OutputCount() const;
    // Number of operations in the program, after dead and repeated ones are dropped.
    size_t OperationCount() const;

    // The known inputs of up to kBatch vectors, a word of bits per input and group of 64 vectors.
    class Packed {
    public:
        size_t Count() const { return count_; }
        bool Full() const { return count_ == kBatch; }

    private:
        friend class CompiledNet;
        std::vector<uint64_t> words_;
        std::vector<uint64_t> rows_;  // a row per vector of the group being added, per chunk of 64 inputs
        size_t count_ = 0;
    };

    // Packing vector lines one at a time: Clear, then up to kBatch calls of Add, each with a line
    // holding at least KnownInputs() characters ("0" is 0, any other character 1), then Finish.
    // The line need not outlive the call. It only reads the program, so it may run beside Evaluate.
    void Clear(Packed& packed) const;
    void Add(Packed& packed, std::string_view line) const;
    void Finish(Packed& packed) const;
    // All of it for up to kBatch lines.
    void Pack(const std::string_view* lines, size_t count, Packed& packed) const;
    // Appends one result line per packed vector to out, each ended by CR LF.
    void Evaluate(const Packed& packed, std::string& out);
    // Pack and Evaluate in one.
    void EvaluateLines(const std::string_view* lines, size_t count, std::string& out);

    struct Program;

private:
    explicit CompiledNet(std::unique_ptr<Program> program);
    // Turns the rows of a group of vectors into words per input.
    void TurnGroup(Packed& packed, size_t group, size_t lanes) const;
    std::unique_ptr<Program> program_;
    Packed scratch_;
};
