#include "sim/emission.h"

#include <limits>

namespace {

constexpr uint32_t kWords = Program::kWords;
// Instructions address registers by 32-bit word offsets.
constexpr uint32_t kMaxRegisters = std::numeric_limits<uint32_t>::max() / kWords;
constexpr uint32_t kNoRegister = std::numeric_limits<uint32_t>::max();
// An operation that is not the operand of a merged not, or a not that merges with none.
constexpr uint32_t kNoMerge = std::numeric_limits<uint32_t>::max();
// Last uses are the ids of the users; id 0 is the constant 0, which is never emitted, so it can
// stand for "no use left". An output's register is never released.
constexpr size_t kNoUseLeft = 0;
constexpr size_t kUsedByOutput = std::numeric_limits<size_t>::max();

class Emission {
public:
    Emission(const ProgramBuilder& builder, const std::vector<uint32_t>& outputs)
        : builder_(builder), outputs_(outputs), count_(builder.Size()) {}

    std::unique_ptr<Program> Emit(int32_t knownInputs) {
        MarkLive();
        MergeNots();
        FindLastUses();
        auto program = std::make_unique<Program>();
        program->knownInputs = knownInputs;
        if (!EmitCode(*program)) return nullptr;
        ConnectOutputs(*program);
        return program;
    }

private:
    bool Emitted(size_t op) const { return live_[op] && !merged_[op]; }

    // Operands always precede their users, so one backward sweep finds what the outputs need.
    void MarkLive() {
        live_.assign(count_, 0);
        for (uint32_t op : outputs_)
            if (op != kNotKnown) live_[op] = 1;
        for (auto op = static_cast<uint32_t>(count_); op-- > 0;)
            if (live_[op])
                for (uint32_t k = 0; k < builder_.OperandCount(op); ++k) live_[builder_.Operands(op)[k]] = 1;
    }

    // A not whose operand feeds nothing else merges with it into nand, nor or xnor: half the
    // operations of a netlist of nand and nor gates.
    void MergeNots() {
        uses_.assign(count_, 0);
        for (auto op = uint32_t{0}; op < count_; ++op)
            if (live_[op])
                for (uint32_t k = 0; k < builder_.OperandCount(op); ++k) ++uses_[builder_.Operands(op)[k]];
        for (uint32_t op : outputs_)
            if (op != kNotKnown) ++uses_[op];
        merged_.assign(count_, 0);
        for (auto op = uint32_t{0}; op < count_; ++op)
            if (live_[op])
                if (uint32_t operand = MergedOperand(op); operand != kNoMerge) merged_[operand] = 1;
    }

    // The operand a not merges with, or kNoMerge.
    uint32_t MergedOperand(uint32_t op) const {
        if (builder_.Kind(op) != kNot) return kNoMerge;
        uint32_t operand = builder_.Operands(op)[0];
        OpKind kind = builder_.Kind(operand);
        bool merges = (kind == kAnd || kind == kOr || kind == kXor) && uses_[operand] == 1;
        return merges ? operand : kNoMerge;
    }

    // What an emitted operation computes, and from which operations.
    OpKind EmittedKind(uint32_t op) const {
        uint32_t operand = MergedOperand(op);
        if (operand == kNoMerge) return builder_.Kind(op);
        OpKind kind = builder_.Kind(operand);
        return kind == kAnd ? kNand : kind == kOr ? kNor : kXnor;
    }
    uint32_t OperandSource(uint32_t op) const {
        uint32_t operand = MergedOperand(op);
        return operand == kNoMerge ? op : operand;
    }

    // After its last user is written, an operation's register is free for the next result.
    void FindLastUses() {
        lastUse_.assign(count_, kNoUseLeft);
        for (auto op = uint32_t{0}; op < count_; ++op)
            if (Emitted(op) && builder_.Kind(op) != kInput) {
                uint32_t source = OperandSource(op);
                const uint32_t* operands = builder_.Operands(source);
                for (uint32_t k = 0; k < builder_.OperandCount(source); ++k) lastUse_[operands[k]] = op;
            }
        for (uint32_t op : outputs_)
            if (op != kNotKnown) lastUse_[op] = kUsedByOutput;
    }

    uint32_t Allocate() {
        if (freeRegisters_.empty()) return registerCount_++;
        uint32_t r = freeRegisters_.back();
        freeRegisters_.pop_back();
        return r;
    }

    // Writes the instructions in operation order; false when out of addressable registers.
    bool EmitCode(Program& program) {
        registerOf_.assign(count_, kNoRegister);
        // An instruction an operation, but for the rare ones of more than two operands.
        program.code.reserve(count_);
        for (auto op = uint32_t{0}; op < count_; ++op) {
            if (registerCount_ >= kMaxRegisters) return false;
            if (!Emitted(op)) continue;
            OpKind kind = EmittedKind(op);
            if (kind == kConst0 || kind == kConst1) continue;
            // The target is taken before the operands are released, so it never overlaps them.
            registerOf_[op] = Allocate();
            if (kind == kInput) {
                program.inputs.emplace_back(static_cast<int32_t>(builder_.Operands(op)[0]), registerOf_[op]);
                continue;
            }
            ++program.operationCount;
            uint32_t source = OperandSource(op);
            const uint32_t* operands = builder_.Operands(source);
            uint32_t count = builder_.OperandCount(source);
            EmitChain(program, kind, registerOf_[op] * kWords, operands, count);
            ReleaseOperands(op, operands, count);
        }
        program.registerCount = registerCount_;
        return true;
    }

    // An operation on more than two operands as a chain of two-operand instructions into target.
    void EmitChain(Program& program, OpKind kind, uint32_t target, const uint32_t* operands, uint32_t count) const {
        auto word = [&](uint32_t k) { return registerOf_[operands[k]] * kWords; };
        if (count == 1) {
            program.code.push_back({kind, target, word(0), word(0)});
            return;
        }
        // The inversion of nand, nor and xnor belongs to the last link of the chain only.
        OpKind link = kind == kNand ? kAnd : kind == kNor ? kOr : kind == kXnor ? kXor : kind;
        uint32_t first = word(0);
        for (uint32_t k = 1; k < count; ++k) {
            program.code.push_back({k + 1 == count ? kind : link, target, first, word(k)});
            first = target;
        }
    }

    void ReleaseOperands(uint32_t op, const uint32_t* operands, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k)
            // An operand listed twice is released once.
            if (lastUse_[operands[k]] == op) {
                freeRegisters_.push_back(registerOf_[operands[k]]);
                lastUse_[operands[k]] = kNoUseLeft;
            }
    }

    void ConnectOutputs(Program& program) const {
        for (uint32_t op : outputs_) {
            if (op == kNotKnown)
                program.outputs.push_back({Program::Source::kNotKnown, 0});
            else if (builder_.Kind(op) == kConst0)
                program.outputs.push_back({Program::Source::kZero, 0});
            else if (builder_.Kind(op) == kConst1)
                program.outputs.push_back({Program::Source::kOne, 0});
            else
                program.outputs.push_back({Program::Source::kRegister, registerOf_[op]});
        }
    }

    const ProgramBuilder& builder_;
    const std::vector<uint32_t>& outputs_;
    size_t count_;
    std::vector<uint8_t> live_, merged_;  // merged: emitted as part of the not that uses it
    std::vector<uint32_t> uses_;
    std::vector<size_t> lastUse_;
    std::vector<uint32_t> registerOf_, freeRegisters_;
    uint32_t registerCount_ = 0;
};

}  // namespace

std::unique_ptr<Program> EmitProgram(const ProgramBuilder& builder, const std::vector<uint32_t>& outputs,
                                     int32_t knownInputs) {
    return Emission(builder, outputs).Emit(knownInputs);
}
