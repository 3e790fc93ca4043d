// The operations of a program being compiled, each made once: asking again for an operation that
// exists (same kind, same operands in any order) gives the id it already has. That is what lets a
// gate that acts again on unchanged inputs change nothing, so that repeated passes add no work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "sim/zeroed_words.h"

// Operation ids are indexes into the builder; operands always have smaller ids than their users.
enum OpKind : uint8_t { kInput, kConst0, kConst1, kAnd, kOr, kXor, kNot, kNand, kNor, kXnor };

// The operation id of a wire or output that is not known.
constexpr uint32_t kNotKnown = std::numeric_limits<uint32_t>::max();

class ProgramBuilder {
public:
    // Past budget operations OverBudget turns true; the caller gives up then. Without sharing, every
    // operation asked for is a new one: for a net whose gates act once each, where sharing would
    // only merge gates that happen to be alike, at the cost of a table lookup per gate.
    explicit ProgramBuilder(size_t budget, bool share = true);

    // Room for this many operations and operands, where the caller knows them: arrays grown by
    // doubling copy themselves into fresh memory at every step, a page fault each 4 KiB.
    void Reserve(size_t operations, size_t operands);

    // Room for operations the caller writes in place, a range of them by each of its threads: the
    // kind of each, where its operands end (counted in the builder's operands, from the first of
    // all), and the operands. For a net whose gates each make one operation, in gate order, in a
    // builder without sharing: the operations written so are in no table.
    struct Room {
        uint8_t* kinds;
        uint32_t* operandEnds;
        uint32_t* operands;
        uint32_t firstOperation;
        uint32_t firstOperand;
    };
    Room MakeRoom(size_t operations, size_t operands);

    uint32_t Const(bool one) const { return one ? const1_ : const0_; }
    uint32_t Input(int32_t k);
    bool OverBudget() const { return kind_.size() > budget_; }

    // kind(operands) with the identities of constants and repeated operands applied: the result may
    // be an operand itself, a constant or a not. operands is scratch and comes back changed.
    uint32_t Make(OpKind kind, std::vector<uint32_t>& operands);

    size_t Size() const { return kind_.size(); }
    OpKind Kind(uint32_t op) const { return static_cast<OpKind>(kind_[op]); }
    const uint32_t* Operands(uint32_t op) const { return operands_.data() + operandStart_[op]; }
    uint32_t OperandCount(uint32_t op) const { return operandStart_[op + 1] - operandStart_[op]; }

private:
    uint32_t Add(OpKind kind, const std::vector<uint32_t>& operands);
    bool Same(uint32_t op, OpKind kind, const std::vector<uint32_t>& operands) const;
    uint32_t Intern(OpKind kind, const std::vector<uint32_t>& operands);
    void Rehash();

    size_t budget_;
    bool share_;
    // Grown by MakeRoom without being written: the threads that fill the room touch its pages first.
    std::vector<uint8_t, UnwrittenAllocator<uint8_t>> kind_;
    std::vector<uint32_t, UnwrittenAllocator<uint32_t>> operandStart_;
    std::vector<uint32_t, UnwrittenAllocator<uint32_t>> operands_;
    std::vector<uint32_t> table_;  // open addressing: operation ids, kEmptySlot where none
    uint32_t const0_ = 0, const1_ = 0;
};
