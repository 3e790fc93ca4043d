#include "sim/grouping.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sim/generated_code.h"
#include "sim/program_builder.h"
#include "support/interpret_code.h"

namespace {

constexpr size_t kWords = Program::kWords;
constexpr uint32_t kKindMask = (1u << Program::kRunShift) - 1;

// How many stretches the marks make; fails unless they cover the code exactly, each of one kind.
size_t Stretches(const std::vector<Program::Instruction>& code) {
    size_t stretches = 0;
    for (size_t at = 0; at < code.size(); ++stretches) {
        size_t length = code[at].kind >> Program::kRunShift;
        EXPECT_GT(length, 0u) << "instruction " << at << " starts no stretch";
        if (length == 0 || at + length > code.size()) {
            ADD_FAILURE() << "stretch at " << at << " of " << length << " runs past the code";
            return stretches;
        }
        for (size_t k = at; k < at + length; ++k) {
            EXPECT_EQ(code[k].kind & kKindMask, code[at].kind & kKindMask) << "instruction " << k;
            if (k > at) {
                EXPECT_EQ(code[k].kind >> Program::kRunShift, 0u) << "instruction " << k;
            }
        }
        at += length;
    }
    return stretches;
}

enum class Loop { kInterpreted, kGenerated };

std::vector<uint64_t> RunProgram(const std::vector<Program::Instruction>& code, std::vector<uint64_t> words, bool grouped,
                                 Loop loop = Loop::kInterpreted) {
    Program program;
    program.code.assign(code.begin(), code.end());
    program.grouped = grouped;
    if (loop == Loop::kGenerated) {
        program.generated = GeneratedCode::For(code.data(), code.data() + code.size());
        if (!program.generated) return {};  // none on this processor; the caller skips the comparison
    }
    program.Run(words.data());
    return words;
}

// Few registers for many instructions, so that nearly every value replaces one still to be read:
// any reordering past such a read shows in the registers.
TEST(GroupByKind, KeepsWhatEveryRegisterHoldsAndMarksEachStretch) {
    std::mt19937_64 random(29);
    const OpKind kinds[] = {kAnd, kOr, kXor, kNot, kNand, kNor, kXnor};
    for (int round = 0; round < 300; ++round) {
        uint32_t registers = 2 + random() % 14;
        size_t length = random() % 400;
        std::vector<Program::Instruction> code;
        for (size_t i = 0; i < length; ++i) {
            OpKind kind = kinds[random() % std::size(kinds)];
            uint32_t a = random() % registers, b = kind == kNot ? a : random() % registers;
            code.push_back({kind, uint32_t(random() % registers * kWords), uint32_t(a * kWords), uint32_t(b * kWords)});
        }
        std::vector<uint64_t> words(registers * kWords);
        for (uint64_t& w : words) w = random();
        std::vector<Program::Instruction> grouped = code;
        GroupByKind(grouped.data(), grouped.data() + grouped.size());
        SCOPED_TRACE("round " + std::to_string(round));
        Stretches(grouped);
        EXPECT_EQ(RunProgram(grouped, words, true), Interpret(code, words));
        // Unmarked, as a large program's code comes, the same code runs by the one formula.
        EXPECT_EQ(RunProgram(code, words, false), Interpret(code, words));
        // As machine code, from either order: every register holds what the loop leaves in it.
        for (const auto* order : {&grouped, &code}) {
            if (std::vector<uint64_t> generated = RunProgram(*order, words, order == &grouped, Loop::kGenerated);
                !generated.empty()) {
                EXPECT_EQ(generated, Interpret(code, words));
            }
        }
    }
}

TEST(GroupByKind, GathersIndependentInstructionsOfAKind) {
    // 200 independent instructions, and and or in turn, each into a register of its own.
    std::vector<Program::Instruction> code;
    for (uint32_t i = 0; i < 200; ++i)
        code.push_back({i % 2 ? kOr : kAnd, (i + 2) * uint32_t{kWords}, 0, uint32_t{kWords}});
    GroupByKind(code.data(), code.data() + code.size());
    // One stretch of each kind a window at most.
    EXPECT_LE(Stretches(code), 8u);
}

}  // namespace
