#include "sim/emission.h"

#include <algorithm>
#include <limits>

#include "sim/grouping.h"
#include "sim/zeroed_words.h"
#include "sim/share_out.h"

namespace {

constexpr uint32_t kWords = Program::kWords;
// Instructions address registers by 32-bit word offsets.
constexpr uint32_t kMaxRegisters = std::numeric_limits<uint32_t>::max() / kWords;
constexpr uint32_t kNoRegister = std::numeric_limits<uint32_t>::max();
// An operation that is not the operand of a merged not, or a not that merges with none.
constexpr uint32_t kNoMerge = std::numeric_limits<uint32_t>::max();

// What the backward sweep finds of an operation.
enum Mark : uint8_t {
    kLive = 1,      // an output needs it
    kOneUse = 2,    // read by one operation or output alone (with kManyUses: by more)
    kManyUses = 4,
    kNotUser = 8,   // a not reads it
    kMerged = 16,   // emitted as part of the not that reads it
    kReserved = 32, // its operands have registers for the not that reads it, should the two merge
};

// An operation on more than two operands is a chain of two-operand instructions.
uint32_t InstructionsFor(uint32_t operands) { return operands <= 1 ? operands : operands - 1; }

// Operations are laid out a stretch of this many at a time by their depth within it and then by
// kind, so that the code has long stretches of one kind; past it they stay in the builder's
// order, which bounds how much longer values live, and so the registers of the working set.
constexpr uint32_t kLevelledStretch = 4096;
// Only a program of at most this many operations is laid out so and run by kind. On a large net of
// random gates the stretches of one kind stay short whatever the layout, so that a switch at each
// mispredicts, and the layout's longer lifetimes take its registers out of the cache: random1m ran
// 1.35 times slower so. There the one formula for every kind runs, in the builder's order.
constexpr size_t kMostGroupedOperations = size_t{1} << 17;

// The code is written a block of operations at a time, each block's instructions counted first:
// sixteen blocks a thread, of at most this many operations, in whole stretches.
constexpr size_t kLargestBlock = size_t{1} << 14, kSmallestBlock = 64;

// The order in which the operations [first, end) are laid out: by depth among them (an operand
// from before first counts as depth 0), then by kind, a not by the kind it reads, then by id.
// Every operand still comes before its readers.
struct Levelling {
    std::vector<uint32_t> bucket;  // of each operation, depth * kClasses + class
    std::vector<uint32_t> starts;  // of each bucket in order
    std::vector<uint32_t> order;
};
constexpr uint32_t kClasses = 16;
void LevelledOrder(const ProgramBuilder& builder, uint32_t first, uint32_t end, Levelling& scratch) {
    auto& [bucket, starts, order] = scratch;
    bucket.resize(end - first);
    uint32_t deepest = 0;
    for (uint32_t op = first; op < end; ++op) {
        OpKind kind = builder.Kind(op);
        uint32_t depth = 0, kindClass = kind;
        if (kind != kInput) {
            const uint32_t* operands = builder.Operands(op);
            for (uint32_t k = 0; k < builder.OperandCount(op); ++k)
                if (operands[k] >= first) depth = std::max(depth, bucket[operands[k] - first] / kClasses + 1);
            // A not that may merge with an and, or or xor apart from the others.
            if (kind == kNot && builder.OperandCount(op) > 0 && builder.Kind(operands[0]) >= kAnd &&
                builder.Kind(operands[0]) <= kXor)
                kindClass = kXnor + builder.Kind(operands[0]);
        }
        bucket[op - first] = depth * kClasses + kindClass;
        deepest = std::max(deepest, depth);
    }
    starts.assign((deepest + 1) * kClasses + 1, 0);
    for (uint32_t b : bucket) ++starts[b + 1];
    for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    order.resize(end - first);
    for (uint32_t op = first; op < end; ++op) order[starts[bucket[op - first]]++] = op;
}
static_assert(kXnor + kXor < kClasses);


class Emission {
public:
    Emission(const ProgramBuilder& builder, const std::vector<uint32_t>& outputs, size_t threads, Layout layout)
        : builder_(builder), outputs_(outputs), count_(builder.Size()), threads_(std::max<size_t>(threads, 1)),
          grouped_(layout == Layout::kByKind && count_ <= kMostGroupedOperations) {}

    std::unique_ptr<Program> Emit(int32_t knownInputs) {
        if (!Sweep()) return nullptr;
        auto program = std::make_unique<Program>();
        program->knownInputs = knownInputs;
        program->registerCount = registerCount_;
        ListInputs(*program);
        WriteCode(*program);
        ConnectOutputs(*program);
        return program;
    }

private:
    // All an operation's readers look up of it, in one place: most lookups miss the caches.
    struct Slot {
        uint32_t reg = kNoRegister;
        uint8_t mark = 0;  // Marks
    };

    bool Emitted(size_t op) const { return (slot_[op].mark & (kLive | kMerged)) == kLive; }

    uint32_t Allocate() {
        if (freeRegisters_.empty()) return registerCount_++;
        uint32_t r = freeRegisters_.back();
        freeRegisters_.pop_back();
        return r;
    }

    // An operand or output read: counted, and given a register where it is first met.
    bool Use(uint32_t operand) {
        Slot& slot = slot_[operand];
        slot.mark |= kLive | (slot.mark & kOneUse ? kManyUses : kOneUse);
        if (slot.reg != kNoRegister) return false;
        slot.reg = Allocate();
        return true;
    }

    // Operands always precede their users, so one backward sweep finds what the outputs need, and
    // reaches each operation after all its users: then it knows whether a not alone reads it, to
    // merge with it into nand, nor or xnor (half the operations of a netlist of nand and nor
    // gates). It also gives out the registers. Going backward, an operation's register is taken
    // where its last reader is met, and given back at the operation itself, once its operands have
    // theirs: so a register holds one value from where it is computed to where it is last read,
    // and a target never shares one with its operands. A not that is the first to be met of the
    // readers of an and, or or xor takes registers for that operation's operands as well, since
    // it reads them itself if the two merge; the two merge only where it did. False when out of
    // addressable registers.
    bool Sweep() {
        FillInHugePages(slot_, count_, Slot{});
        for (uint32_t op : outputs_)
            if (op != kNotKnown) Use(op);
        if (!grouped_) {
            for (auto op = static_cast<uint32_t>(count_); op-- > 0;)
                if (!SweepOne(op, op >= kOperandsFetchedAhead ? op - kOperandsFetchedAhead : kNoMerge)) return false;
            return true;
        }
        Levelling levelling;
        for (auto end = static_cast<uint32_t>(count_); end > 0;) {
            uint32_t first = (end - 1) / kLevelledStretch * kLevelledStretch;
            LevelledOrder(builder_, first, end, levelling);
            const std::vector<uint32_t>& order = levelling.order;
            for (size_t i = order.size(); i-- > 0;)
                if (!SweepOne(order[i], i >= kOperandsFetchedAhead ? order[i - kOperandsFetchedAhead] : kNoMerge))
                    return false;
            end = first;
        }
        return true;
    }

    // One operation of the sweep, ahead the operation whose operands to fetch (or kNoMerge).
    bool SweepOne(uint32_t op, uint32_t ahead) {
        {
            if (ahead != kNoMerge) FetchOperands(ahead);
            uint8_t mark = slot_[op].mark;
            if (!(mark & kLive)) return true;
            OpKind kind = builder_.Kind(op);
            if (kind != kInput) {
                constexpr uint8_t kReadByANotAlone = kOneUse | kNotUser;
                bool merges = (kind == kAnd || kind == kOr || kind == kXor) &&
                              (mark & (kOneUse | kManyUses | kNotUser | kReserved)) == (kReadByANotAlone | kReserved);
                if (merges) slot_[op].mark |= kMerged;
                const uint32_t* operands = builder_.Operands(op);
                uint32_t count = builder_.OperandCount(op);
                for (uint32_t k = 0; k < count; ++k) {
                    bool first = Use(operands[k]);
                    if (kind == kNot && k == 0 && first && op - operands[0] <= kMergeReach) TakeForMerge(operands[0]);
                }
                if (kind == kNot && count > 0) slot_[operands[0]].mark |= kNotUser;
            }
            if (slot_[op].reg != kNoRegister) freeRegisters_.push_back(slot_[op].reg);
            return registerCount_ < kMaxRegisters;
        }
    }

    // Registers for the operands of an and, or or xor that a not reads, should the two merge. Only
    // for one at most this many operations before the not: a netlist's nand or nor is an and or or
    // with its not right after it, and the registers taken for a merge that does not come are held
    // longer than needed, so that reaching further took random1m 11% more registers where it kept
    // a quarter of a percent more operations.
    static constexpr uint32_t kMergeReach = 1024;
    void TakeForMerge(uint32_t operand) {
        OpKind kind = builder_.Kind(operand);
        if (kind != kAnd && kind != kOr && kind != kXor) return;
        const uint32_t* operands = builder_.Operands(operand);
        for (uint32_t k = 0; k < builder_.OperandCount(operand); ++k)
            if (Slot& slot = slot_[operands[k]]; slot.reg == kNoRegister) slot.reg = Allocate();
        slot_[operand].mark |= kReserved;
    }

    // The sweep misses the caches on most operands of a large program: it fetches those of the
    // operation this far ahead.
    static constexpr uint32_t kOperandsFetchedAhead = 16;
    void FetchOperands(uint32_t op) const {
        if (builder_.Kind(op) == kInput) return;
        const uint32_t* operands = builder_.Operands(op);
        for (uint32_t k = 0; k < std::min(builder_.OperandCount(op), 2u); ++k) __builtin_prefetch(&slot_[operands[k]]);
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

    // Whether an operation is written as instructions: not the inputs, whose registers are filled
    // before the code runs, nor the constants, which outputs read as such.
    bool Written(uint32_t op) const {
        if (!Emitted(op)) return false;
        OpKind kind = builder_.Kind(op);
        return kind != kInput && kind != kConst0 && kind != kConst1;
    }

    void ListInputs(Program& program) const {
        for (auto op = uint32_t{0}; op < count_; ++op)
            if (builder_.Kind(op) == kInput && Emitted(op))
                program.inputs.emplace_back(static_cast<int32_t>(builder_.Operands(op)[0]), slot_[op].reg);
    }

    // The instructions in operation order. Every register is given out already, so the blocks are
    // written side by side once each knows where its instructions start.
    void WriteCode(Program& program) const {
        size_t block = std::clamp(count_ / (threads_ * 16), kSmallestBlock, kLargestBlock);
        if (grouped_) block = (block + kLevelledStretch - 1) / kLevelledStretch * kLevelledStretch;
        program.grouped = grouped_;
        size_t blocks = (count_ + block - 1) / block;
        std::vector<size_t> starts(blocks + 1, 0), operations(blocks, 0);
        Crew crew(blocks > 1 ? threads_ : 1);
        auto eachBlock = [&](auto work) {
            ShareOut(crew, blocks, [&](size_t begin, size_t end) {
                for (size_t b = begin; b < end; ++b)
                    work(b, static_cast<uint32_t>(b * block), static_cast<uint32_t>(std::min(count_, (b + 1) * block)));
            });
        };
        eachBlock([&](size_t b, uint32_t first, uint32_t end) {
            size_t instructions = 0;
            for (uint32_t op = first; op < end; ++op) {  // counting needs no order
                if (!Written(op)) continue;
                ++operations[b];
                instructions += InstructionsFor(builder_.OperandCount(OperandSource(op)));
            }
            starts[b + 1] = instructions;
        });
        for (size_t b = 0; b < blocks; ++b) {
            starts[b + 1] += starts[b];
            program.operationCount += operations[b];
        }
        ReserveInHugePages(program.code, starts[blocks]);
        program.code.resize(starts[blocks]);
        eachBlock([&](size_t b, uint32_t first, uint32_t end) {
            Program::Instruction* start = program.code.data() + starts[b];
            Program::Instruction* at = start;
            auto write = [&](uint32_t op) {
                if (!Written(op)) return;
                uint32_t source = OperandSource(op);
                at = WriteChain(at, EmittedKind(op), slot_[op].reg * kWords, builder_.Operands(source),
                                builder_.OperandCount(source));
            };
            if (!grouped_) {
                for (uint32_t op = first; op < end; ++op) write(op);
                return;
            }
            Levelling levelling;
            for (uint32_t stretch = first; stretch < end; stretch += kLevelledStretch) {
                LevelledOrder(builder_, stretch, std::min<uint32_t>(end, stretch + kLevelledStretch), levelling);
                for (uint32_t op : levelling.order) write(op);
            }
            GroupByKind(start, at);
        });
    }

    // An operation's instructions into target, from at on; where the next ones go.
    Program::Instruction* WriteChain(Program::Instruction* at, OpKind kind, uint32_t target, const uint32_t* operands,
                                     uint32_t count) const {
        auto word = [&](uint32_t k) { return slot_[operands[k]].reg * kWords; };
        if (count == 1) {
            *at++ = {kind, target, word(0), word(0)};
            return at;
        }
        // The inversion of nand, nor and xnor belongs to the last link of the chain only.
        OpKind link = kind == kNand ? kAnd : kind == kNor ? kOr : kind == kXnor ? kXor : kind;
        uint32_t first = word(0);
        for (uint32_t k = 1; k < count; ++k) {
            *at++ = {k + 1 == count ? kind : link, target, first, word(k)};
            first = target;
        }
        return at;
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
    size_t threads_;
    bool grouped_;  // laid out by depth and kind, and run by stretches of one kind
    std::vector<Slot> slot_;
    std::vector<uint32_t> freeRegisters_;
    uint32_t registerCount_ = 0;
};

}  // namespace

std::unique_ptr<Program> EmitProgram(const ProgramBuilder& builder, const std::vector<uint32_t>& outputs,
                                     int32_t knownInputs, size_t threads, Layout layout) {
    return Emission(builder, outputs, threads, layout).Emit(knownInputs);
}
