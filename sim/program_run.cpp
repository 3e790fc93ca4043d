// Running the program: the one loop that every vector of a run goes through, kept free of branches.
#include <cstring>

#include "sim/program.h"
#include "sim/program_builder.h"

namespace {

constexpr size_t kWords = Program::kWords;

// One register as a single value, so that the compiler uses its widest vector instructions.
using Lanes = uint64_t __attribute__((vector_size(kWords * 8)));

// Every kind as one formula, ((a and b) masked) xor ((a xor b) masked) xor invert, so that the
// loop has no branch to mispredict: or is (a and b) xor (a xor b), and not is a nand of a with itself.
struct Mix {
    Lanes both, either, invert;
};
constexpr Lanes kNone = {}, kAll = ~Lanes{};
// Indexed by OpKind.
constexpr Mix kMixes[] = {
    {},                     {},                     {},
    {kAll, kNone, kNone},   {kAll, kAll, kNone},    {kNone, kAll, kNone},  // and, or, xor
    {kAll, kNone, kAll},    {kAll, kNone, kAll},                           // not, nand
    {kAll, kAll, kAll},     {kNone, kAll, kAll},                           // nor, xnor
};
static_assert(kAnd == 3 && kOr == 4 && kXor == 5 && kNot == 6 && kNand == 7 && kNor == 8 && kXnor == 9);

[[gnu::always_inline]] inline void RunCode(const Program::Instruction* op, const Program::Instruction* end,
                                           uint64_t* base) {
    for (; op != end; ++op) {
        Lanes a, b, out;
        std::memcpy(&a, base + op->first, sizeof a);
        std::memcpy(&b, base + op->second, sizeof b);
        const Mix& mix = kMixes[op->kind];
        out = (((a & b) & mix.both) ^ ((a ^ b) & mix.either)) ^ mix.invert;
        std::memcpy(base + op->target, &out, sizeof out);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define GATESIM_RUN_AVX2 1
// A register is exactly one AVX2 vector.
[[gnu::target("avx2")]] void RunCodeAvx2(const Program::Instruction* op, const Program::Instruction* end,
                                         uint64_t* base) {
    RunCode(op, end, base);
}
bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

}  // namespace

void Program::Run(uint64_t* registers) const {
    const Instruction* first = code.data();
    const Instruction* end = first + code.size();
#ifdef GATESIM_RUN_AVX2
    if (HasAvx2()) return RunCodeAvx2(first, end, registers);
#endif
    RunCode(first, end, registers);
}
