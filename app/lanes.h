// Vector lines as the compiled engine takes them and result lines from what it gives: a batch of
// lines packed into a word of bits per input, and the output words written back as digits.
// Lines and words are turned into each other 64 at a time by a bit-matrix transpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/vectors.h"
#include "sim/compiled_net.h"
#include "sim/one_pass_net.h"

// Transposes a 64x64 bit matrix: afterwards bit i of row j is what bit j of row i was.
void Transpose64(uint64_t rows[64]);

// The known inputs of up to CompiledNet::kBatch vector lines as the input words of CompiledNet::Run.
class PackedLines {
public:
    // Empties the batch for lines that give the first inputs inputs.
    void Clear(size_t inputs);
    // Adds a line holding at least the batch's inputs characters ("0" is 0, any other character 1).
    // The line need not outlive the call.
    void Add(std::string_view line);
    // The same for a line given as bits, input k as bit k % 64 of ones[k / 64]; bits past the
    // batch's inputs are 0.
    void AddBits(const uint64_t* ones);
    // Completes the last group of 64 lines; needed before Words when Count is not a multiple of 64.
    void Finish();

    size_t Count() const { return count_; }
    bool Full() const { return count_ == CompiledNet::kBatch; }
    const uint64_t* Words() const { return words_.data(); }

private:
    // Turns the rows of a group of lines into words per input.
    void TurnGroup(size_t group, size_t lanes);
    size_t inputs_ = 0;
    std::vector<uint64_t> words_;
    std::vector<uint64_t> rows_;  // a row per line of the group being added, per chunk of 64 inputs
    size_t count_ = 0;
};

// Result lines from the output words of a run.
class ResultLines {
public:
    explicit ResultLines(LineEnd end = LineEnd::CrLf) : end_(end) {}
    // Appends one line per vector of the batch just run (count of them) to out: the outputs as
    // digits, 2 for an unknown one, each ended as the constructor was told. Engine is CompiledNet
    // or OnePassNet.
    template <typename Engine>
    void Append(const Engine& program, size_t count, std::string& out);

private:
    LineEnd end_;
    std::vector<uint64_t> rows_;  // 64 rows per chunk of 64 outputs, for the transpose out
};

// Packing, running and writing in one, for up to CompiledNet::kBatch lines each holding at least
// the program's known inputs.
class LineBatches {
public:
    explicit LineBatches(CompiledNet& program) : program_(program) {}
    void Evaluate(const std::string_view* lines, size_t count, std::string& out);

private:
    CompiledNet& program_;
    PackedLines packed_;
    ResultLines results_;
};
