// Running the program: its generated code where it has some, else the interpreted loop, which every
// vector of a run then goes through. The code of a program laid out by kind comes in stretches of
// one kind, each run as a loop of one vector operation.
#include <cstring>

#include "sim/generated_code.h"
#include "sim/program.h"
#include "sim/program_builder.h"

namespace {

constexpr size_t kWords = Program::kWords;

// One register as a single value, so that the compiler uses its widest vector instructions.
using Lanes = uint64_t __attribute__((vector_size(kWords * 8)));

[[gnu::always_inline]] inline Lanes Load(const uint64_t* base, uint32_t word) {
    Lanes lanes;
    std::memcpy(&lanes, base + word, sizeof lanes);
    return lanes;
}

template <typename Operation>
[[gnu::always_inline]] inline void Stretch(const Program::Instruction* op, const Program::Instruction* end,
                                           uint64_t* base, Operation operation) {
    // Two at a time: the loop's own count and branch are a quarter of a short body.
    for (; end - op >= 2; op += 2) {
        Lanes out0 = operation(Load(base, op[0].first), Load(base, op[0].second));
        std::memcpy(base + op[0].target, &out0, sizeof out0);
        Lanes out1 = operation(Load(base, op[1].first), Load(base, op[1].second));
        std::memcpy(base + op[1].target, &out1, sizeof out1);
    }
    if (op != end) {
        Lanes out = operation(Load(base, op->first), Load(base, op->second));
        std::memcpy(base + op->target, &out, sizeof out);
    }
}

// Code in no stretches, as a large program comes: every kind as one formula, ((a and b) masked) xor
// ((a xor b) masked) xor invert, so that the loop has no branch to mispredict: or is (a and b) xor
// (a xor b), and not is a nand of a with itself.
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

[[gnu::always_inline]] inline void RunMixed(const Program::Instruction* op, const Program::Instruction* end,
                                            uint64_t* base) {
    for (; op != end; ++op) {
        Lanes a = Load(base, op->first), b = Load(base, op->second);
        const Mix& mix = kMixes[op->kind];
        Lanes out = (((a & b) & mix.both) ^ ((a ^ b) & mix.either)) ^ mix.invert;
        std::memcpy(base + op->target, &out, sizeof out);
    }
}

[[gnu::always_inline]] inline void RunCode(const Program::Instruction* op, const Program::Instruction* end,
                                           uint64_t* base, bool grouped) {
    if (!grouped) return RunMixed(op, end, base);
    while (op != end) {
        uint32_t kind = op->kind & ((1u << Program::kRunShift) - 1);
        const Program::Instruction* stop = op + (op->kind >> Program::kRunShift);
        switch (kind) {
            case kAnd: Stretch(op, stop, base, [](Lanes a, Lanes b) { return a & b; }); break;
            case kOr: Stretch(op, stop, base, [](Lanes a, Lanes b) { return a | b; }); break;
            case kXor: Stretch(op, stop, base, [](Lanes a, Lanes b) { return a ^ b; }); break;
            case kNot: Stretch(op, stop, base, [](Lanes a, Lanes) { return ~a; }); break;
            case kNand: Stretch(op, stop, base, [](Lanes a, Lanes b) { return ~(a & b); }); break;
            case kNor: Stretch(op, stop, base, [](Lanes a, Lanes b) { return ~(a | b); }); break;
            case kXnor: Stretch(op, stop, base, [](Lanes a, Lanes b) { return ~(a ^ b); }); break;
            default: break;
        }
        op = stop;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define GATESIM_RUN_AVX2 1
// A register is exactly one AVX2 vector.
[[gnu::target("avx2")]] void RunCodeAvx2(const Program::Instruction* op, const Program::Instruction* end,
                                         uint64_t* base, bool grouped) {
    RunCode(op, end, base, grouped);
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
    if (generated) return generated->Run(registers);
    RunInterpreted(registers);
}

void Program::RunInterpreted(uint64_t* registers) const {
    const Instruction* first = code.data();
    const Instruction* end = first + code.size();
#ifdef GATESIM_RUN_AVX2
    if (HasAvx2()) return RunCodeAvx2(first, end, registers, grouped);
#endif
    RunCode(first, end, registers, grouped);
}
