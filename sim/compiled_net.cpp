#include "sim/compiled_net.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Whether a gate acts depends only on which of its wires are known, never on their values, so one
// run of the pass loop over knownness alone (the compile) fixes, for every vector of the pattern,
// which gates act in which order. Each action becomes an operation on the values its inputs held;
// the operations form a program over known bits that gives what the pass loop gives.

namespace {

constexpr uint32_t kUnknown = std::numeric_limits<uint32_t>::max();
constexpr size_t kWords = CompiledNet::kBatch / 64;

enum OpKind : uint8_t { kInput, kConst0, kConst1, kAnd, kOr, kXor, kNot, kNand, kNor, kXnor };

// The operations found so far, each created once: an identical operation on identical operands
// yields the id it had before, so a gate that acts again on unchanged inputs changes nothing.
class ProgramBuilder {
public:
    explicit ProgramBuilder(size_t budget) : budget_(budget) {
        operandStart_.push_back(0);
        const0_ = Add(kConst0, {});
        const1_ = Add(kConst1, {});
    }

    uint32_t Const(bool one) const { return one ? const1_ : const0_; }
    uint32_t Input(int32_t k) { return Intern(kInput, {static_cast<uint32_t>(k)}); }
    bool OverBudget() const { return kind_.size() > budget_; }

    // Builds kind(operands) with the identities of known bits applied; operands is scratch.
    uint32_t Make(OpKind kind, std::vector<uint32_t>& operands) {
        if (kind == kNot) {
            uint32_t a = operands[0];
            if (a == const0_) return const1_;
            if (a == const1_) return const0_;
            if (kind_[a] == kNot) return operands_[operandStart_[a]];
            return Intern(kNot, operands);
        }
        std::sort(operands.begin(), operands.end());
        bool negate = false;
        size_t kept = 0;
        for (size_t i = 0; i < operands.size(); ++i) {
            uint32_t a = operands[i];
            if (kind == kAnd) {
                if (a == const0_) return const0_;
                if (a == const1_ || (kept > 0 && operands[kept - 1] == a)) continue;
            } else if (kind == kOr) {
                if (a == const1_) return const1_;
                if (a == const0_ || (kept > 0 && operands[kept - 1] == a)) continue;
            } else {
                if (a == const0_) continue;
                if (a == const1_) {
                    negate = !negate;
                    continue;
                }
                // x xor x is 0: equal neighbours cancel.
                if (kept > 0 && operands[kept - 1] == a) {
                    --kept;
                    continue;
                }
            }
            operands[kept++] = a;
        }
        operands.resize(kept);
        uint32_t result;
        if (kept == 0)
            result = kind == kAnd ? const1_ : const0_;
        else if (kept == 1)
            result = operands[0];
        else
            result = Intern(kind, operands);
        if (negate) {
            operands.assign(1, result);
            return Make(kNot, operands);
        }
        return result;
    }

    size_t Size() const { return kind_.size(); }
    OpKind Kind(uint32_t op) const { return static_cast<OpKind>(kind_[op]); }
    const uint32_t* Operands(uint32_t op) const { return operands_.data() + operandStart_[op]; }
    uint32_t OperandCount(uint32_t op) const { return operandStart_[op + 1] - operandStart_[op]; }

private:
    uint32_t Add(OpKind kind, const std::vector<uint32_t>& operands) {
        auto id = static_cast<uint32_t>(kind_.size());
        kind_.push_back(kind);
        operands_.insert(operands_.end(), operands.begin(), operands.end());
        operandStart_.push_back(static_cast<uint32_t>(operands_.size()));
        return id;
    }

    static uint64_t Hash(OpKind kind, const uint32_t* operands, size_t count) {
        uint64_t hash = 0x9E3779B97F4A7C15ull * (kind + 1);
        for (size_t i = 0; i < count; ++i) hash = (hash ^ operands[i]) * 0xFF51AFD7ED558CCDull;
        return hash ^ (hash >> 32);
    }

    bool Same(uint32_t op, OpKind kind, const std::vector<uint32_t>& operands) const {
        return kind_[op] == kind && OperandCount(op) == operands.size() &&
               std::equal(operands.begin(), operands.end(), Operands(op));
    }

    uint32_t Intern(OpKind kind, const std::vector<uint32_t>& operands) {
        if ((kind_.size() + 1) * 2 > table_.size()) Rehash();
        size_t mask = table_.size() - 1;
        size_t slot = Hash(kind, operands.data(), operands.size()) & mask;
        for (; table_[slot] != kUnknown; slot = (slot + 1) & mask)
            if (Same(table_[slot], kind, operands)) return table_[slot];
        uint32_t id = Add(kind, operands);
        table_[slot] = id;
        return id;
    }

    void Rehash() {
        std::vector<uint32_t> table(std::max<size_t>(1024, table_.size() * 2), kUnknown);
        size_t mask = table.size() - 1;
        for (uint32_t op = 0; op < kind_.size(); ++op) {
            if (kind_[op] == kConst0 || kind_[op] == kConst1) continue;
            size_t slot = Hash(Kind(op), Operands(op), OperandCount(op)) & mask;
            while (table[slot] != kUnknown) slot = (slot + 1) & mask;
            table[slot] = op;
        }
        table_.swap(table);
    }

    size_t budget_;
    std::vector<uint8_t> kind_;
    std::vector<uint32_t> operandStart_;
    std::vector<uint32_t> operands_;
    std::vector<uint32_t> table_;
    uint32_t const0_ = 0, const1_ = 0;
};

// Lists of gates by wire, in one array with offsets.
struct WireIndex {
    std::vector<uint32_t> start;
    std::vector<uint32_t> gates;
    const uint32_t* begin(size_t wire) const { return gates.data() + start[wire]; }
    const uint32_t* end(size_t wire) const { return gates.data() + start[wire + 1]; }
};

template <typename WiresOf>
WireIndex IndexGates(const TNet& net, WiresOf wiresOf) {
    WireIndex index;
    index.start.assign(net.Values.size() + 2, 0);
    for (const TGate& gate : net.Gates) wiresOf(gate, [&](int32_t wire) { ++index.start[wire + 2]; });
    for (size_t w = 2; w < index.start.size(); ++w) index.start[w] += index.start[w - 1];
    index.gates.resize(index.start.back());
    for (uint32_t g = 0; g < net.Gates.size(); ++g)
        wiresOf(net.Gates[g], [&](int32_t wire) { index.gates[index.start[wire + 1]++] = g; });
    index.start.pop_back();
    return index;
}

// Runs the pass loop over knownness, event-driven: a gate is looked at again only when one of its
// wires has changed since it was last looked at, since otherwise acting again would change nothing.
class Compiler {
public:
    Compiler(ProgramBuilder& builder, size_t visitBudget) : builder_(builder), visitsLeft_(visitBudget) {}

    // Settles net for input values given as operation ids (kUnknown where not known); false when
    // the work grew past its budget.
    bool Settle(const TNet& net, const std::vector<uint32_t>& inputs, std::vector<uint32_t>& outputs);

private:
    ProgramBuilder& builder_;
    size_t visitsLeft_;
};

struct NetRun {
    const TNet& net;
    std::vector<uint32_t> value;  // operation id per wire, kUnknown while not known
    WireIndex readers, drivers;
    std::vector<uint32_t> outputUses;  // how many net outputs each wire is
    size_t unknownOutputs = 0;
    std::vector<uint32_t> now, next;  // gates to look at in this pass (a min-heap) and the next
    std::vector<uint8_t> queued;       // bit 1: in now, bit 2: in next
    std::vector<uint32_t> flipped;     // wires whose knownness changed during this pass
    std::vector<uint32_t> flipPass;
    std::vector<uint8_t> knownAtPassStart;
    uint32_t pass = 0;

    explicit NetRun(const TNet& n) : net(n) {}

    void Schedule(uint32_t gate, uint32_t current) {
        if (gate > current) {
            if (!(queued[gate] & 1)) {
                queued[gate] |= 1;
                now.push_back(gate);
                std::push_heap(now.begin(), now.end(), std::greater<>());
            }
        } else if (!(queued[gate] & 2)) {
            queued[gate] |= 2;
            next.push_back(gate);
        }
    }

    void Write(int32_t wire, uint32_t op, uint32_t gate) {
        auto w = static_cast<size_t>(wire);
        if (value[w] == op) return;
        bool wasKnown = value[w] != kUnknown, isKnown = op != kUnknown;
        if (wasKnown != isKnown) {
            if (flipPass[w] != pass) {
                flipPass[w] = pass;
                knownAtPassStart[w] = wasKnown;
                flipped.push_back(static_cast<uint32_t>(w));
            }
            unknownOutputs = isKnown ? unknownOutputs - outputUses[w] : unknownOutputs + outputUses[w];
        }
        value[w] = op;
        for (const uint32_t* g = readers.begin(w); g != readers.end(w); ++g) Schedule(*g, gate);
        for (const uint32_t* g = drivers.begin(w); g != drivers.end(w); ++g)
            if (*g != gate) Schedule(*g, gate);
    }
};

bool Compiler::Settle(const TNet& net, const std::vector<uint32_t>& inputs, std::vector<uint32_t>& outputs) {
    size_t wires = net.Values.size();
    auto gateCount = static_cast<uint32_t>(net.Gates.size());
    NetRun run(net);
    run.value.assign(wires, kUnknown);
    for (size_t w = 0; w < std::min<size_t>(static_cast<size_t>(net.InputCount), inputs.size()); ++w)
        run.value[w] = inputs[w];
    run.readers = IndexGates(net, [](const TGate& gate, auto add) {
        for (int32_t i = 0; i < gate.InputCount; ++i) add(gate.Input(i));
    });
    run.drivers = IndexGates(net, [](const TGate& gate, auto add) {
        for (int32_t i = 0; i < gate.OutputCount; ++i) add(gate.Output(i));
    });
    run.outputUses.assign(wires, 0);
    for (int32_t wire : net.Outputs) {
        if (wire >= 0) ++run.outputUses[static_cast<size_t>(wire)];
        if (wire < 0 || run.value[static_cast<size_t>(wire)] == kUnknown) ++run.unknownOutputs;
    }
    run.now.resize(gateCount);
    for (uint32_t g = 0; g < gateCount; ++g) run.now[g] = g;  // sorted, so already a min-heap
    run.queued.assign(gateCount, 1);
    run.flipPass.assign(wires, 0);
    run.knownAtPassStart.assign(wires, 0);

    std::vector<uint32_t> operands, subInputs, subOutputs;
    size_t passLimit = wires + 1;
    while (run.unknownOutputs > 0 && run.pass < passLimit) {
        ++run.pass;
        while (!run.now.empty()) {
            std::pop_heap(run.now.begin(), run.now.end(), std::greater<>());
            uint32_t g = run.now.back();
            run.now.pop_back();
            run.queued[g] &= static_cast<uint8_t>(~1);
            if (visitsLeft_-- == 0 || builder_.OverBudget()) return false;

            const TGate& gate = net.Gates[g];
            bool ready = true;
            for (int32_t i = 0; i < gate.InputCount && ready; ++i)
                ready = run.value[static_cast<size_t>(gate.Input(i))] != kUnknown;
            if (!ready) continue;
            auto valueOf = [&](int32_t wire) { return run.value[static_cast<size_t>(wire)]; };

            switch (gate.Kind) {
                case gkNot:
                    if (gate.InputCount > 0 && gate.OutputCount > 0) {
                        operands.assign(1, valueOf(gate.Input(0)));
                        run.Write(gate.Output(0), builder_.Make(kNot, operands), g);
                    }
                    break;
                case gkAnd:
                case gkOr: {
                    if (gate.OutputCount == 0) break;
                    // The output is written before the scan, so an input that is the output wire
                    // reads the neutral value and drops out.
                    int32_t out = gate.Output(0);
                    operands.clear();
                    for (int32_t i = 0; i < gate.InputCount; ++i)
                        if (gate.Input(i) != out) operands.push_back(valueOf(gate.Input(i)));
                    run.Write(out, builder_.Make(gate.Kind == gkAnd ? kAnd : kOr, operands), g);
                    break;
                }
                case gkXor:
                    if (gate.OutputCount == 0) break;
                    operands.clear();
                    for (int32_t i = 0; i < gate.InputCount; ++i) operands.push_back(valueOf(gate.Input(i)));
                    run.Write(gate.Output(0), builder_.Make(kXor, operands), g);
                    break;
                case gkSubNet: {
                    subInputs.clear();
                    for (int32_t i = 0; i < gate.InputCount; ++i) subInputs.push_back(valueOf(gate.Input(i)));
                    if (!Settle(*gate.SubNet, subInputs, subOutputs)) return false;
                    for (int32_t i = 0; i < gate.OutputCount; ++i) {
                        auto j = static_cast<size_t>(i);
                        run.Write(gate.Output(i), j < subOutputs.size() ? subOutputs[j] : builder_.Const(false), g);
                    }
                    break;
                }
            }
        }
        bool changed = false;
        for (uint32_t w : run.flipped) changed |= (run.value[w] != kUnknown) != (run.knownAtPassStart[w] != 0);
        run.flipped.clear();
        if (!changed) break;
        std::sort(run.next.begin(), run.next.end());
        run.now.swap(run.next);
        for (uint32_t g : run.now) run.queued[g] = 1;
    }

    outputs.resize(static_cast<size_t>(net.OutputCount));
    for (size_t j = 0; j < outputs.size(); ++j) {
        int32_t wire = net.Outputs[j];
        outputs[j] = wire < 0 ? kUnknown : run.value[static_cast<size_t>(wire)];
    }
    return true;
}

size_t FlatGateCount(const TNet& net) {
    size_t count = net.Gates.size();
    for (const TGate& gate : net.Gates)
        if (gate.SubNet) count += FlatGateCount(*gate.SubNet);
    return count;
}

}  // namespace

// The program after dead operations are dropped, with operation results in a small set of reused
// registers so that the working set stays in cache.
struct CompiledNet::Program {
    // What an output reads.
    static constexpr int64_t kOutputUnknown = -1, kOutputZero = -2, kOutputOne = -3;

    int32_t knownInputs = 0;
    std::vector<std::pair<int32_t, uint32_t>> inputs;  // input index, register
    std::vector<uint32_t> inputRegister;               // per known input; kUnknown when unused
    std::vector<size_t> unknownOutputs;                // outputs that always print 2
    // Two operands each: an operation on more is a chain of these into its target.
    struct Instruction {
        uint32_t kind;
        uint32_t target, first, second;  // word offsets into registers
    };
    std::vector<Instruction> code;
    size_t operationCount = 0;
    std::vector<int64_t> outputs;  // a register or one of the kOutput codes
    std::vector<uint64_t> registers;
    std::vector<uint64_t> outputRows;  // 64 rows per chunk of 64 outputs, for the transpose out

    uint64_t* Register(uint32_t r) { return registers.data() + size_t{r} * kWords; }
    void Run();
};

namespace {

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

template <typename Instruction>
[[gnu::always_inline]] inline void RunCode(const Instruction* op, const Instruction* end, uint64_t* base) {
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
template <typename Instruction>
[[gnu::target("avx2")]] void RunCodeAvx2(const Instruction* op, const Instruction* end, uint64_t* base) {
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

void CompiledNet::Program::Run() {
    const Instruction* first = code.data();
    const Instruction* end = first + code.size();
#ifdef GATESIM_RUN_AVX2
    if (HasAvx2()) return RunCodeAvx2(first, end, registers.data());
#endif
    RunCode(first, end, registers.data());
}

CompiledNet::CompiledNet(std::unique_ptr<Program> program) : program_(std::move(program)) {}
CompiledNet::~CompiledNet() = default;
int32_t CompiledNet::KnownInputs() const { return program_->knownInputs; }
int32_t CompiledNet::OutputCount() const { return static_cast<int32_t>(program_->outputs.size()); }
size_t CompiledNet::OperationCount() const { return program_->operationCount + program_->inputs.size(); }

std::unique_ptr<CompiledNet> CompiledNet::Compile(const TNet& net, int32_t knownInputs) {
    if (!ResetsAllWires(net)) return nullptr;
    knownInputs = std::clamp(knownInputs, 0, net.InputCount);
    // Feedback that keeps changing can make the program grow with the number of passes; past a
    // few operations per gate the reference is the better engine.
    size_t gates = FlatGateCount(net);
    ProgramBuilder builder(16 * gates + (1u << 20));
    Compiler compiler(builder, 64 * gates + (1u << 22));
    std::vector<uint32_t> inputs(static_cast<size_t>(net.InputCount), kUnknown), outputs;
    for (int32_t k = 0; k < knownInputs; ++k) inputs[static_cast<size_t>(k)] = builder.Input(k);
    if (!compiler.Settle(net, inputs, outputs) || builder.OverBudget()) return nullptr;

    // Operands always precede their users, so one backward sweep finds what the outputs need.
    size_t opCount = builder.Size();
    std::vector<uint8_t> live(opCount, 0);
    for (uint32_t op : outputs)
        if (op != kUnknown) live[op] = 1;
    for (size_t op = opCount; op-- > 0;)
        if (live[op])
            for (uint32_t k = 0; k < builder.OperandCount(static_cast<uint32_t>(op)); ++k)
                live[builder.Operands(static_cast<uint32_t>(op))[k]] = 1;

    // A not whose operand feeds nothing else merges with it into nand, nor or xnor: half the
    // operations of a netlist of nand and nor gates.
    std::vector<uint32_t> uses(opCount, 0);
    for (size_t op = 0; op < opCount; ++op)
        if (live[op])
            for (uint32_t k = 0; k < builder.OperandCount(static_cast<uint32_t>(op)); ++k)
                ++uses[builder.Operands(static_cast<uint32_t>(op))[k]];
    for (uint32_t op : outputs)
        if (op != kUnknown) ++uses[op];
    std::vector<uint8_t> merged(opCount, 0);  // emitted as part of the not that uses it
    auto inner = [&](uint32_t op) -> uint32_t {
        if (builder.Kind(op) != kNot) return kUnknown;
        uint32_t operand = builder.Operands(op)[0];
        OpKind kind = builder.Kind(operand);
        bool merges = (kind == kAnd || kind == kOr || kind == kXor) && uses[operand] == 1;
        return merges ? operand : kUnknown;
    };
    for (size_t op = 0; op < opCount; ++op)
        if (live[op])
            if (uint32_t operand = inner(static_cast<uint32_t>(op)); operand != kUnknown) merged[operand] = 1;
    // What an emitted operation computes from which operations.
    auto emittedKind = [&](uint32_t op) {
        uint32_t operand = inner(op);
        if (operand == kUnknown) return builder.Kind(op);
        OpKind kind = builder.Kind(operand);
        return kind == kAnd ? kNand : kind == kOr ? kNor : kXnor;
    };
    auto emittedOperands = [&](uint32_t op) {
        uint32_t source = inner(op) == kUnknown ? op : inner(op);
        return std::make_pair(builder.Operands(source), builder.OperandCount(source));
    };

    constexpr size_t kForever = std::numeric_limits<size_t>::max();
    std::vector<size_t> lastUse(opCount, 0);
    for (size_t op = 0; op < opCount; ++op)
        if (live[op] && !merged[op] && builder.Kind(static_cast<uint32_t>(op)) != kInput) {
            auto [operands, count] = emittedOperands(static_cast<uint32_t>(op));
            for (uint32_t k = 0; k < count; ++k) lastUse[operands[k]] = op;
        }
    for (uint32_t op : outputs)
        if (op != kUnknown) lastUse[op] = kForever;

    auto program = std::make_unique<Program>();
    program->knownInputs = knownInputs;
    std::vector<uint32_t> registerOf(opCount, kUnknown), freeRegisters;
    uint32_t registerCount = 0;
    auto allocate = [&] {
        if (freeRegisters.empty()) return registerCount++;
        uint32_t r = freeRegisters.back();
        freeRegisters.pop_back();
        return r;
    };
    // Instructions address registers by 32-bit word offsets.
    constexpr uint32_t kMaxRegisters = std::numeric_limits<uint32_t>::max() / kWords;
    for (size_t op = 0; op < opCount; ++op) {
        if (registerCount >= kMaxRegisters) return nullptr;
        if (!live[op] || merged[op]) continue;
        auto id = static_cast<uint32_t>(op);
        OpKind kind = emittedKind(id);
        if (kind == kConst0 || kind == kConst1) continue;
        // The target is taken before the operands are released, so it never overlaps them.
        registerOf[op] = allocate();
        if (kind == kInput) {
            program->inputs.emplace_back(static_cast<int32_t>(builder.Operands(id)[0]), registerOf[op]);
            continue;
        }
        auto [operands, count] = emittedOperands(id);
        ++program->operationCount;
        const uint32_t* sources = operands;
        auto word = [&](uint32_t k) { return registerOf[sources[k]] * static_cast<uint32_t>(kWords); };
        uint32_t target = registerOf[op] * static_cast<uint32_t>(kWords);
        if (count == 1) {
            program->code.push_back({kind, target, word(0), word(0)});
        } else {
            // The inversion of nand, nor and xnor belongs to the last link of the chain only.
            OpKind link = kind == kNand ? kAnd : kind == kNor ? kOr : kind == kXnor ? kXor : kind;
            uint32_t first = word(0);
            for (uint32_t k = 1; k < count; ++k) {
                program->code.push_back({k + 1 == count ? kind : link, target, first, word(k)});
                first = target;
            }
        }
        for (uint32_t k = 0; k < count; ++k)
            // An operand listed twice is released once.
            if (lastUse[operands[k]] == op) {
                freeRegisters.push_back(registerOf[operands[k]]);
                lastUse[operands[k]] = 0;
            }
    }
    for (uint32_t op : outputs) {
        if (op == kUnknown)
            program->outputs.push_back(Program::kOutputUnknown);
        else if (builder.Kind(op) == kConst0)
            program->outputs.push_back(Program::kOutputZero);
        else if (builder.Kind(op) == kConst1)
            program->outputs.push_back(Program::kOutputOne);
        else
            program->outputs.push_back(registerOf[op]);
    }
    program->inputRegister.assign(static_cast<size_t>(knownInputs), kUnknown);
    for (const auto& [input, r] : program->inputs) program->inputRegister[static_cast<size_t>(input)] = r;
    for (size_t j = 0; j < program->outputs.size(); ++j)
        if (program->outputs[j] == Program::kOutputUnknown) program->unknownOutputs.push_back(j);
    program->registers.assign(size_t{registerCount} * kWords, 0);
    program->outputRows.assign((program->outputs.size() + 63) / 64 * 64, 0);
    return std::unique_ptr<CompiledNet>(new CompiledNet(std::move(program)));
}

namespace {

template <unsigned Distance, uint64_t Mask>
inline void TransposeStage(uint64_t rows[64]) {
    for (unsigned k = 0; k < 64; k += 2 * Distance)
        for (unsigned i = k; i < k + Distance; ++i) {
            uint64_t t = ((rows[i] >> Distance) ^ rows[i + Distance]) & Mask;
            rows[i] ^= t << Distance;
            rows[i + Distance] ^= t;
        }
}

// Transposes a 64x64 bit matrix: afterwards bit i of row j is what bit j of row i was.
void Transpose64(uint64_t rows[64]) {
    TransposeStage<32, 0x00000000FFFFFFFFull>(rows);
    TransposeStage<16, 0x0000FFFF0000FFFFull>(rows);
    TransposeStage<8, 0x00FF00FF00FF00FFull>(rows);
    TransposeStage<4, 0x0F0F0F0F0F0F0F0Full>(rows);
    TransposeStage<2, 0x3333333333333333ull>(rows);
    TransposeStage<1, 0x5555555555555555ull>(rows);
}

// Below this many inputs or outputs in a chunk, bits are moved one by one rather than by a
// whole transpose.
constexpr size_t kNarrowChunk = 12;

// Bit i tells whether character i of the line (i < count <= 64) gives 1.
uint64_t OnesOf(const char* line, size_t count) {
    uint64_t bits = 0;
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zeros = _mm_set1_epi8('0');
    for (; i + 16 <= count; i += 16) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        auto isZero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, zeros)));
        bits |= static_cast<uint64_t>(~isZero & 0xFFFFu) << i;
    }
#endif
    // Without a branch per character: the bits of random vectors are not predictable.
    for (; i < count; ++i) bits |= static_cast<uint64_t>(line[i] != '0') << i;
    return bits;
}

// The eight digits of a byte's bits, lowest bit first.
struct DigitTable {
    char digits[256][8];
    DigitTable() {
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned b = 0; b < 8; ++b) digits[v][b] = static_cast<char>('0' + ((v >> b) & 1));
    }
};
const DigitTable kDigits;

}  // namespace

void CompiledNet::Clear(Packed& packed) const {
    auto known = static_cast<size_t>(program_->knownInputs);
    packed.count_ = 0;
    packed.words_.assign(known * kWords, 0);
    packed.rows_.resize((known + 63) / 64 * 64);
}

// Each group of 64 vectors: a row per vector with a bit per input, turned into a word per input.
void CompiledNet::Add(Packed& packed, std::string_view line) const {
    assert(packed.count_ < kBatch && line.size() >= static_cast<size_t>(program_->knownInputs));
    auto known = static_cast<size_t>(program_->knownInputs);
    size_t lane = packed.count_ % 64, group = packed.count_ / 64;
    uint64_t* words = packed.words_.data();
    for (size_t first = 0; first < known; first += 64) {
        size_t width = std::min<size_t>(64, known - first);
        if (width < kNarrowChunk) {
            for (size_t i = 0; i < width; ++i)
                words[(first + i) * kWords + group] |= static_cast<uint64_t>(line[first + i] != '0') << lane;
        } else {
            packed.rows_[first + lane] = OnesOf(line.data() + first, width);
        }
    }
    if (++packed.count_ % 64 == 0) TurnGroup(packed, group, 64);
}

void CompiledNet::Finish(Packed& packed) const {
    if (size_t lanes = packed.count_ % 64; lanes > 0) TurnGroup(packed, packed.count_ / 64, lanes);
}

void CompiledNet::TurnGroup(Packed& packed, size_t group, size_t lanes) const {
    auto known = static_cast<size_t>(program_->knownInputs);
    uint64_t* words = packed.words_.data();
    for (size_t first = 0; first < known; first += 64) {
        size_t width = std::min<size_t>(64, known - first);
        if (width < kNarrowChunk) continue;
        uint64_t* block = packed.rows_.data() + first;
        std::fill(block + lanes, block + 64, 0);
        Transpose64(block);
        for (size_t i = 0; i < width; ++i) words[(first + i) * kWords + group] = block[i];
    }
}

void CompiledNet::Pack(const std::string_view* lines, size_t count, Packed& packed) const {
    assert(count <= kBatch);
    Clear(packed);
    for (size_t i = 0; i < count; ++i) Add(packed, lines[i]);
    Finish(packed);
}

void CompiledNet::EvaluateLines(const std::string_view* lines, size_t count, std::string& out) {
    Pack(lines, count, scratch_);
    Evaluate(scratch_, out);
}

void CompiledNet::Evaluate(const Packed& packed, std::string& out) {
    Program& p = *program_;
    size_t count = packed.count_;
    size_t groups = (count + 63) / 64;
    for (const auto& [input, r] : p.inputs)
        std::memcpy(p.Register(r), packed.words_.data() + static_cast<size_t>(input) * kWords, kWords * 8);
    p.Run();

    size_t outputs = p.outputs.size();
    size_t width = outputs + 2;
    size_t chunks = (outputs + 63) / 64;
    size_t start = out.size();
    // Digits go out eight at a time; the last ones of a line spill into what is written after them.
    out.resize(start + width * count + 8);
    std::vector<uint64_t>& rows = p.outputRows;
    for (size_t group = 0; group < groups; ++group) {
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            uint64_t* row = rows.data() + chunk * 64;
            for (size_t j = 0; j < 64; ++j) {
                size_t output = chunk * 64 + j;
                int64_t source = output < outputs ? p.outputs[output] : Program::kOutputZero;
                row[j] = source >= 0 ? p.Register(static_cast<uint32_t>(source))[group]
                         : source == Program::kOutputOne ? ~uint64_t{0}
                                                         : 0;
            }
            // A narrow last chunk keeps its rows a word per output; the digits are picked out below.
            if (outputs - chunk * 64 >= kNarrowChunk) Transpose64(row);
        }
        size_t lanes = std::min<size_t>(64, count - group * 64);
        for (size_t lane = 0; lane < lanes; ++lane) {
            char* text = out.data() + start + (group * 64 + lane) * width;
            for (size_t chunk = 0; chunk < chunks; ++chunk) {
                size_t digits = std::min<size_t>(64, outputs - chunk * 64);
                const uint64_t* row = rows.data() + chunk * 64;
                if (digits < kNarrowChunk) {
                    for (size_t j = 0; j < digits; ++j)
                        text[chunk * 64 + j] = static_cast<char>('0' + ((row[j] >> lane) & 1));
                    continue;
                }
                uint64_t bits = row[lane];
                for (size_t b = 0; b < digits; b += 8)
                    std::memcpy(text + chunk * 64 + b, kDigits.digits[(bits >> b) & 0xFF], 8);
            }
            for (size_t j : p.unknownOutputs) text[j] = '2';
            text[outputs] = '\r';
            text[outputs + 1] = '\n';
        }
    }
    out.resize(start + width * count);
}
