#include "sim/generated_code.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sim/program_builder.h"
#include "support/interpret_code.h"

namespace {

constexpr size_t kWords = Program::kWords;

// Random code over fewer program registers than the processor has vector registers, and over
// more, so that values are put aside and read back from memory, and results that a later one
// replaces are left unstored: every register must end as the code, read in order, leaves it.
TEST(GeneratedCode, LeavesEveryRegisterAsTheCodeInOrderDoes) {
    if (!GeneratedCode::Possible()) GTEST_SKIP() << "no generated code on this machine";
    struct Case {
        const char* name;
        uint32_t fewest, most;  // program registers
    };
    const Case kCases[] = {
        {"all in vector registers", 2, 14},
        {"a few more than vector registers", 15, 24},
        {"many more", 40, 300},
    };
    const OpKind kinds[] = {kAnd, kOr, kXor, kNot, kNand, kNor, kXnor};
    std::mt19937_64 random(33);
    for (const Case& c : kCases)
        for (int round = 0; round < 200; ++round) {
            uint32_t registers = c.fewest + random() % (c.most - c.fewest + 1);
            size_t length = random() % 1500;
            std::vector<Program::Instruction> code;
            for (size_t i = 0; i < length; ++i) {
                OpKind kind = kinds[random() % std::size(kinds)];
                // Nearby registers more often than far ones, as a program's are.
                auto pick = [&] {
                    uint32_t near = random() % 2 ? random() % std::min(registers, 8u) : random() % registers;
                    return static_cast<uint32_t>((i + near) % registers);
                };
                uint32_t a = pick(), b = kind == kNot || random() % 8 == 0 ? a : pick();
                // A chain's links write the register they read.
                uint32_t t = random() % 4 == 0 ? a : pick();
                code.push_back({kind, uint32_t(t * kWords), uint32_t(a * kWords), uint32_t(b * kWords)});
            }
            std::vector<uint64_t> words(registers * kWords);
            for (uint64_t& w : words) w = random();
            std::unique_ptr<GeneratedCode> generated = GeneratedCode::For(code.data(), code.data() + code.size());
            ASSERT_TRUE(generated);
            std::vector<uint64_t> run = words;
            generated->Run(run.data());
            ASSERT_EQ(run, Interpret(code, words)) << c.name << ", round " << round;
        }
}

}  // namespace
