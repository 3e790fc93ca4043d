/*
 * Keeps operations in parallel arrays of kinds, operand ends and operands, where an id is a
 * position. Make reduces a request by the identities of its kind and passes what is left to
 * Intern, which finds an equal operation through a hash table or has Add append a new one. Without
 * sharing, Intern appends at once and the table stays empty.
 */
#include "sim/program_builder.h"

#include <algorithm>

#include "sim/zeroed_words.h"

namespace {

constexpr uint32_t kEmptySlot = std::numeric_limits<uint32_t>::max();

// The smallest table: 4 KiB, nothing beside the compile of even a tiny net, and it spares the
// first doublings of every larger one.
constexpr size_t kMinTableSlots = 1024;
// The table doubles before it is half full: linear probing then looks at about 1.5 slots to find an
// operation and 2.5 to miss one, for twice the table memory of a full one.
constexpr size_t kSlotsPerOperation = 2;

// The multipliers of splitmix64 / murmur3's finaliser: every operand bit reaches every hash bit.
constexpr uint64_t kHashSeed = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kHashMultiplier = 0xFF51AFD7ED558CCDull;

uint64_t Hash(OpKind kind, const uint32_t* operands, size_t count) {
    // The + 1 keeps kInput, which is 0, from wiping out the seed. Operand order changes the hash,
    // so Make sorts first.
    uint64_t hash = kHashSeed * (kind + 1);
    for (size_t i = 0; i < count; ++i) hash = (hash ^ operands[i]) * kHashMultiplier;
    // The slot is taken from the low bits, so the high half is folded into them.
    return hash ^ (hash >> 32);
}

}  // namespace

ProgramBuilder::ProgramBuilder(size_t budget, bool share) : budget_(budget), share_(share) {
    // The leading 0 lets operation op span entries op to op + 1, so this array stays one longer
    // than kind_.
    operandStart_.push_back(0);
    const0_ = Add(kConst0, {});
    const1_ = Add(kConst1, {});
}

void ProgramBuilder::Reserve(size_t operations, size_t operands) {
    ReserveInHugePages(kind_, operations);
    ReserveInHugePages(operandStart_, operations + 1);
    ReserveInHugePages(operands_, operands);
}

ProgramBuilder::Room ProgramBuilder::MakeRoom(size_t operations, size_t operands) {
    Room room{nullptr, nullptr, nullptr, static_cast<uint32_t>(kind_.size()), static_cast<uint32_t>(operands_.size())};
    kind_.resize(kind_.size() + operations);
    operandStart_.resize(operandStart_.size() + operations);
    operands_.resize(operands_.size() + operands);
    // Pointers are taken only after all the resizes, which may move the arrays; later growth
    // invalidates them.
    room.kinds = kind_.data() + room.firstOperation;
    // With just the two constants the array holds three entries and firstOperation is 2, so the
    // first end to write is entry 3.
    room.operandEnds = operandStart_.data() + room.firstOperation + 1;
    room.operands = operands_.data() + room.firstOperand;
    return room;
}

uint32_t ProgramBuilder::Input(int32_t k) { return Intern(kInput, {static_cast<uint32_t>(k)}); }

uint32_t ProgramBuilder::Make(OpKind kind, std::vector<uint32_t>& operands) {
    if (kind == kNot) {
        uint32_t a = operands[0];
        if (a == const0_) return const1_;
        if (a == const1_) return const0_;
        if (kind_[a] == kNot) return operands_[operandStart_[a]];
        return Intern(kNot, operands);
    }
    // Sorting makes operand order irrelevant to Intern and puts equal ids side by side, as the
    // checks against the last kept operand need.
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
                // Each constant 1 flips the result: xor of 1 and x keeps x and ends as not x.
                negate = !negate;
                continue;
            }
            // x xor x is 0: equal neighbours cancel.
            if (kept > 0 && operands[kept - 1] == a) {
                // Dropping the kept one too leaves the parity: x, x, x keeps x, then nothing, then
                // x.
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

uint32_t ProgramBuilder::Add(OpKind kind, const std::vector<uint32_t>& operands) {
    auto id = static_cast<uint32_t>(kind_.size());
    kind_.push_back(kind);
    operands_.insert(operands_.end(), operands.begin(), operands.end());
    operandStart_.push_back(static_cast<uint32_t>(operands_.size()));
    return id;
}

bool ProgramBuilder::Same(uint32_t op, OpKind kind, const std::vector<uint32_t>& operands) const {
    // The counts are compared first because std::equal reads as many operands of op as were asked
    // for.
    return kind_[op] == kind && OperandCount(op) == operands.size() &&
           std::equal(operands.begin(), operands.end(), Operands(op));
}

uint32_t ProgramBuilder::Intern(OpKind kind, const std::vector<uint32_t>& operands) {
    if (!share_) return Add(kind, operands);
    // Growing before the probe guarantees an empty slot to end it. With 1024 slots, 511 operations
    // still fit; at 512, 1026 exceeds 1024 and the table doubles.
    if ((kind_.size() + 1) * kSlotsPerOperation > table_.size()) Rehash();
    size_t mask = table_.size() - 1;
    size_t slot = Hash(kind, operands.data(), operands.size()) & mask;
    for (; table_[slot] != kEmptySlot; slot = (slot + 1) & mask)
        if (Same(table_[slot], kind, operands)) return table_[slot];
    uint32_t id = Add(kind, operands);
    table_[slot] = id;
    return id;
}

void ProgramBuilder::Rehash() {
    // Starting at 1024 and doubling keeps the size a power of two, which the mask relies on.
    std::vector<uint32_t> table(std::max(kMinTableSlots, table_.size() * 2), kEmptySlot);
    size_t mask = table.size() - 1;
    for (uint32_t op = 0; op < kind_.size(); ++op) {
        // The constants are reached by their stored ids, never by lookup.
        if (kind_[op] == kConst0 || kind_[op] == kConst1) continue;
        size_t slot = Hash(Kind(op), Operands(op), OperandCount(op)) & mask;
        while (table[slot] != kEmptySlot) slot = (slot + 1) & mask;
        table[slot] = op;
    }
    table_.swap(table);
}
