#include "sim/emission.h"

#include <algorithm>
#include <limits>

#include "platform/zeroed_words.h"

namespace {

constexpr uint32_t kWords = Program::kWords;
// Instructions address registers by 32-bit word offsets.
constexpr uint32_t kMaxRegisters = std::numeric_limits<uint32_t>::max() / kWords;
constexpr uint32_t kNoRegister = std::numeric_limits<uint32_t>::max();
// An operation that is not the operand of a merged not, or a not that merges with none.
constexpr uint32_t kNoMerge = std::numeric_limits<uint32_t>::max();
// Last uses are the ids of the users; id 0 is the constant 0, which is never emitted, so it can
// stand for "no use left". An output's register is never released.
constexpr uint32_t kNoUseLeft = 0;
constexpr uint32_t kUsedByOutput = std::numeric_limits<uint32_t>::max();

// What the backward sweep finds of an operation.
enum Mark : uint8_t {
    kLive = 1,      // an output needs it
    kOneUse = 2,    // read by one operation or output alone (with kManyUses: by more)
    kManyUses = 4,
    kNotUser = 8,   // a not reads it
    kMerged = 16,   // emitted as part of the not that reads it
};

class Emission {
public:
    Emission(const ProgramBuilder& builder, const std::vector<uint32_t>& outputs)
        : builder_(builder), outputs_(outputs), count_(builder.Size()) {}

    std::unique_ptr<Program> Emit(int32_t knownInputs) {
        Sweep();
        auto program = std::make_unique<Program>();
        program->knownInputs = knownInputs;
        if (!EmitCode(*program)) return nullptr;
        ConnectOutputs(*program);
        return program;
    }

private:
    // All an operation's readers look up of it, in one place: most lookups miss the caches.
    struct Slot {
        uint32_t lastUse = kNoUseLeft;
        uint32_t reg = kNoRegister;
        uint8_t mark = 0;  // Marks
    };

    bool Emitted(size_t op) const { return (slot_[op].mark & (kLive | kMerged)) == kLive; }

    void Use(uint32_t operand, uint32_t user) {
        Slot& slot = slot_[operand];
        slot.mark |= kLive | (slot.mark & kOneUse ? kManyUses : kOneUse);
        if (user > slot.lastUse) slot.lastUse = user;
    }

    // Operands always precede their users, so one backward sweep finds what the outputs need, and
    // reaches each operation after all its users: then it knows whether a not alone reads it, to
    // merge with it into nand, nor or xnor (half the operations of a netlist of nand and nor
    // gates), and the last emitted operation that reads each of its operands. Past its last use an
    // operation's register is free for the next result.
    void Sweep() {
        FillInHugePages(slot_, count_, Slot{});
        for (uint32_t op : outputs_)
            if (op != kNotKnown) Use(op, kUsedByOutput);
        for (auto op = static_cast<uint32_t>(count_); op-- > 0;) {
            if (op >= kOperandsFetchedAhead) FetchOperands(op - kOperandsFetchedAhead);
            uint8_t& mark = slot_[op].mark;
            OpKind kind = builder_.Kind(op);
            if (!(mark & kLive) || kind == kInput) continue;
            constexpr uint8_t kReadByANotAlone = kOneUse | kNotUser;
            bool merges = (kind == kAnd || kind == kOr || kind == kXor) &&
                          (mark & (kOneUse | kManyUses | kNotUser)) == kReadByANotAlone;
            if (merges) mark |= kMerged;
            // A merged operation's operands are read by the not, whose id is its last use.
            uint32_t reader = merges ? slot_[op].lastUse : op;
            const uint32_t* operands = builder_.Operands(op);
            for (uint32_t k = 0; k < builder_.OperandCount(op); ++k) Use(operands[k], reader);
            if (kind == kNot) slot_[operands[0]].mark |= kNotUser;
        }
    }

    // The sweeps miss the caches on most operands of a large program: they fetch those of the
    // operation this far ahead.
    static constexpr uint32_t kOperandsFetchedAhead = 16;
    void FetchOperands(uint32_t op) const {
        if (builder_.Kind(op) == kInput) return;
        const uint32_t* operands = builder_.Operands(op);
        for (uint32_t k = 0; k < std::min(builder_.OperandCount(op), 2u); ++k) {
            __builtin_prefetch(&slot_[operands[k]]);
        }
    }

    // The operand a not merges with, or kNoMerge.
    uint32_t MergedOperand(uint32_t op) const {
        if (builder_.Kind(op) != kNot) return kNoMerge;
        uint32_t operand = builder_.Operands(op)[0];
        return slot_[operand].mark & kMerged ? operand : kNoMerge;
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

    uint32_t Allocate() {
        if (freeRegisters_.empty()) return registerCount_++;
        uint32_t r = freeRegisters_.back();
        freeRegisters_.pop_back();
        return r;
    }

    // Writes the instructions in operation order; false when out of addressable registers.
    bool EmitCode(Program& program) {
        // An instruction an operation, but for the rare ones of more than two operands.
        ReserveInHugePages(program.code, count_);
        for (auto op = uint32_t{0}; op < count_; ++op) {
            if (registerCount_ >= kMaxRegisters) return false;
            if (!Emitted(op)) continue;
            OpKind kind = EmittedKind(op);
            if (kind == kConst0 || kind == kConst1) continue;
            // The target is taken before the operands are released, so it never overlaps them.
            slot_[op].reg = Allocate();
            if (kind == kInput) {
                program.inputs.emplace_back(static_cast<int32_t>(builder_.Operands(op)[0]), slot_[op].reg);
                continue;
            }
            ++program.operationCount;
            uint32_t source = OperandSource(op);
            const uint32_t* operands = builder_.Operands(source);
            uint32_t count = builder_.OperandCount(source);
            EmitChain(program, kind, slot_[op].reg * kWords, operands, count);
            ReleaseOperands(op, operands, count);
        }
        program.registerCount = registerCount_;
        return true;
    }

    // An operation on more than two operands as a chain of two-operand instructions into target.
    void EmitChain(Program& program, OpKind kind, uint32_t target, const uint32_t* operands, uint32_t count) const {
        auto word = [&](uint32_t k) { return slot_[operands[k]].reg * kWords; };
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
            if (Slot& slot = slot_[operands[k]]; slot.lastUse == op) {
                freeRegisters_.push_back(slot.reg);
                slot.lastUse = kNoUseLeft;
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
                program.outputs.push_back({Program::Source::kRegister, slot_[op].reg});
        }
    }

    const ProgramBuilder& builder_;
    const std::vector<uint32_t>& outputs_;
    size_t count_;
    std::vector<Slot> slot_;
    std::vector<uint32_t> freeRegisters_;
    uint32_t registerCount_ = 0;
};

}  // namespace

std::unique_ptr<Program> EmitProgram(const ProgramBuilder& builder, const std::vector<uint32_t>& outputs,
                                     int32_t knownInputs) {
    return Emission(builder, outputs).Emit(knownInputs);
}
