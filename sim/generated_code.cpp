#include "sim/generated_code.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <vector>

#include "sim/program_builder.h"
#include "sim/system.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define GATESIM_GENERATED_CODE 1
#endif

#ifdef GATESIM_GENERATED_CODE

namespace {

constexpr uint32_t kKindMask = (1u << Program::kRunShift) - 1;

// The code is called as void(uint64_t* registers) under the System V calling convention: the
// registers' address comes in rdi, and every vector register may be overwritten.
constexpr uint8_t kBase = 7;  // rdi
// ymm15 holds all ones, for the negations; the others hold values of program registers.
constexpr uint8_t kOnes = 15;
constexpr uint8_t kCached = 15;

// The longest an instruction comes out: two stores of values whose vector registers it takes, a
// load, the operation and the negation, each at most 3 bytes of prefix, an opcode, a ModRM byte
// and a 32-bit displacement. Around them: vpcmpeqd, the stores at the end, vzeroupper and ret.
constexpr size_t kMostBytesPerInstruction = 5 * 9;
constexpr size_t kFrameBytes = 5 + kCached * 9 + 3 + 1;

// VEX-encoded AVX2 instructions on 256-bit vectors, their memory operands [rdi + offset].
class Assembler {
public:
    explicit Assembler(uint8_t* out) : out_(out), at_(out) {}
    size_t Size() const { return static_cast<size_t>(at_ - out_); }

    enum Prefix : uint8_t { k66 = 1, kF3 = 2 };
    static constexpr uint8_t kLoad = 0x6F, kStore = 0x7F, kAnd = 0xDB, kOr = 0xEB, kXor = 0xEF, kEqual = 0x76;

    // op reg, source, rm, where rm is a vector register.
    void Registers(Prefix prefix, uint8_t opcode, uint8_t reg, uint8_t source, uint8_t rm) {
        Vex(prefix, reg, source, rm >= 8);
        *at_++ = opcode;
        *at_++ = static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7));
    }
    // op reg, source, [rdi + offset].
    void Memory(Prefix prefix, uint8_t opcode, uint8_t reg, uint8_t source, int32_t offset) {
        Vex(prefix, reg, source, false);
        *at_++ = opcode;
        bool shortOffset = offset >= -128 && offset <= 127;
        *at_++ = static_cast<uint8_t>((shortOffset ? 0x40 : 0x80) | (reg & 7) << 3 | kBase);
        if (shortOffset) {
            *at_++ = static_cast<uint8_t>(offset);
        } else {
            std::memcpy(at_, &offset, 4);
            at_ += 4;
        }
    }
    void Byte(uint8_t byte) { *at_++ = byte; }

private:
    // The two-byte form where it reaches the registers named, else the three-byte one.
    void Vex(Prefix prefix, uint8_t reg, uint8_t source, bool rmHigh) {
        auto notR = static_cast<uint8_t>(reg >= 8 ? 0 : 0x80);
        auto rest = static_cast<uint8_t>((~source & 15) << 3 | 0x04 | prefix);  // vvvv inverted, 256 bits
        if (!rmHigh) {
            *at_++ = 0xC5;
            *at_++ = static_cast<uint8_t>(notR | rest);
        } else {
            *at_++ = 0xC4;
            *at_++ = static_cast<uint8_t>(notR | 0x40 | 0x01);  // X not extended, B extended, map 0F
            *at_++ = rest;
        }
    }

    uint8_t* out_;
    uint8_t* at_;
};

constexpr uint32_t kNever = std::numeric_limits<uint32_t>::max();

// Where each instruction's operands and its result are read next: the instruction, or kNever where
// the register is written again first, or not read again at all; and whether its target is
// written again later.
struct NextReads {
    uint32_t first, second, target;
    bool rewritten;
};
std::vector<NextReads> FindNextReads(const Program::Instruction* first, const Program::Instruction* end) {
    auto count = static_cast<uint32_t>(end - first);
    uint32_t registers = 0;
    for (const Program::Instruction* op = first; op != end; ++op)
        registers = std::max({registers, op->target, op->first, op->second});
    std::vector<uint32_t> next(registers / Program::kWords + 1, kNever);
    std::vector<bool> written(next.size(), false);
    std::vector<NextReads> reads(count);
    for (uint32_t i = count; i-- > 0;) {
        const Program::Instruction& op = first[i];
        uint32_t a = op.first / Program::kWords, b = op.second / Program::kWords, t = op.target / Program::kWords;
        reads[i].target = next[t];
        reads[i].rewritten = written[t];
        next[t] = kNever;
        written[t] = true;
        reads[i].first = next[a];
        reads[i].second = next[b];
        next[a] = i;
        if ((op.kind & kKindMask) != kNot) next[b] = i;
    }
    return reads;
}

int32_t Offset(uint32_t word) { return static_cast<int32_t>(word * 8); }

// Which program register each vector register holds, and when that value is read next: a new
// value takes the vector register whose value is read furthest ahead, which loads the fewest.
// A result is stored only when its vector register is taken for another value or the code ends,
// and not at all where nothing reads it from memory and a later result replaces it there: the
// registers end as the results leave them, one after another.
class Cache {
public:
    static constexpr uint8_t kNone = 0xFF;
    Cache(Assembler& code, size_t registers) : code_(code), slotOf_(registers, kNone) {
        slots_.fill(Slot{});
        cost_.fill(kEmpty);
    }

    uint8_t Find(uint32_t word) const { return slotOf_[word / Program::kWords]; }
    // A vector register for a new value, none of those in keep; its value stored first where it
    // is still needed in memory.
    uint8_t Take(uint32_t keep) {
        uint8_t best = kNone;
        uint64_t highest = 0;
        for (uint8_t v = 0; v < kCached; ++v)
            if (!(keep >> v & 1) && (best == kNone || cost_[v] > highest)) {
                best = v;
                highest = cost_[v];
            }
        Slot& slot = slots_[best];
        if (slot.next != kEmpty) {
            if (slot.dirty && !(slot.next == kNever && slot.rewritten))
                code_.Memory(Assembler::kF3, Assembler::kStore, best, 0, Offset(slot.word));
            Empty(best);
        }
        return best;
    }
    // A value loaded (clean) or computed (dirty) into v, which Take gave.
    void Hold(uint8_t v, uint32_t word, uint32_t next, bool dirty, bool rewritten) {
        // An older value of the same program register is replaced, read no more: never stored.
        if (uint8_t older = Find(word); older != kNone) Empty(older);
        slots_[v] = {word, next, dirty, rewritten};
        slotOf_[word / Program::kWords] = v;
        cost_[v] = Cost(v);
    }
    // Read now, and next at next.
    void Read(uint8_t v, uint32_t next) {
        slots_[v].next = next;
        cost_[v] = Cost(v);
    }
    // At the end, every result not yet stored: each the last of its register.
    void StoreAll() {
        for (uint8_t v = 0; v < kCached; ++v)
            if (slots_[v].next != kEmpty && slots_[v].dirty)
                code_.Memory(Assembler::kF3, Assembler::kStore, v, 0, Offset(slots_[v].word));
    }

private:
    // An empty vector register is the first to take, then one whose value is never read again
    // (and needs no store before one that does), then the one read furthest ahead.
    static constexpr uint64_t kEmpty = uint64_t{1} << 33;
    struct Slot {
        uint32_t word = 0;
        uint64_t next = kEmpty;
        bool dirty = false;
        bool rewritten = false;
    };
    uint64_t Cost(uint8_t v) const {
        const Slot& slot = slots_[v];
        if (slot.next == kNever) return slot.dirty && !slot.rewritten ? kNever : uint64_t{kNever} + 1;
        return slot.next;
    }

    void Empty(uint8_t v) {
        slots_[v].next = kEmpty;
        slotOf_[slots_[v].word / Program::kWords] = kNone;
        cost_[v] = Cost(v);
    }

    Assembler& code_;
    std::array<Slot, kCached> slots_;
    std::array<uint64_t, kCached> cost_;  // Cost of each, kept as it changes: Take looks at all
    std::vector<uint8_t> slotOf_;  // of each program register, the vector register holding it, or kNone
};

size_t Write(const Program::Instruction* first, const Program::Instruction* end, uint8_t* out) {
    std::vector<NextReads> reads = FindNextReads(first, end);
    uint32_t registers = 0;
    for (const Program::Instruction* op = first; op != end; ++op)
        registers = std::max({registers, op->target, op->first, op->second});
    Assembler code(out);
    Cache cache(code, registers / Program::kWords + 1);
    code.Registers(Assembler::k66, Assembler::kEqual, kOnes, kOnes, kOnes);
    for (const Program::Instruction* op = first; op != end; ++op) {
        const NextReads& next = reads[static_cast<size_t>(op - first)];
        uint32_t kind = op->kind & kKindMask;
        bool negated = kind == kNot || kind == kNand || kind == kNor || kind == kXnor;
        uint8_t opcode = kind == kAnd || kind == kNand ? Assembler::kAnd
                         : kind == kOr || kind == kNor ? Assembler::kOr
                                                       : Assembler::kXor;
        uint8_t target;
        if (kind == kNot) {
            // not a is a xor all ones.
            uint8_t a = cache.Find(op->first);
            if (a != Cache::kNone) cache.Read(a, next.first);
            target = cache.Take(a == Cache::kNone ? 0 : 1u << a);
            if (a == Cache::kNone)
                code.Memory(Assembler::k66, opcode, target, kOnes, Offset(op->first));
            else
                code.Registers(Assembler::k66, opcode, target, kOnes, a);
        } else {
            // Every kind is symmetric in its operands: whichever a vector register holds is the
            // register operand, and the other is read from memory. Where neither is held, the one
            // read again sooner is loaded, to be held.
            uint32_t a = op->first, b = op->second, nextA = next.first, nextB = next.second;
            uint8_t inA = cache.Find(a), inB = cache.Find(b);
            if (inA == Cache::kNone && (inB != Cache::kNone || nextB < nextA)) {
                std::swap(a, b);
                std::swap(nextA, nextB);
                std::swap(inA, inB);
            }
            if (inA == Cache::kNone) {
                inA = cache.Take(inB == Cache::kNone ? 0 : 1u << inB);
                code.Memory(Assembler::kF3, Assembler::kLoad, inA, 0, Offset(a));
                cache.Hold(inA, a, nextA, false, false);
            } else {
                cache.Read(inA, nextA);
            }
            if (a == b) inB = inA;
            if (inB != Cache::kNone) cache.Read(inB, nextB);
            target = cache.Take(1u << inA | (inB == Cache::kNone ? 0 : 1u << inB));
            if (inB == Cache::kNone) {
                code.Memory(Assembler::k66, opcode, target, inA, Offset(b));
            } else {
                // The three-byte prefix only where the last operand is one of the high eight.
                if (inB >= 8 && inA < 8) std::swap(inA, inB);
                code.Registers(Assembler::k66, opcode, target, inA, inB);
            }
            if (negated) code.Registers(Assembler::k66, Assembler::kXor, target, target, kOnes);
        }
        cache.Hold(target, op->target, next.target, true, next.rewritten);
    }
    cache.StoreAll();
    code.Byte(0xC5);  // vzeroupper, which spares the caller's SSE code the cost of the upper halves
    code.Byte(0xF8);
    code.Byte(0x77);
    code.Byte(0xC3);  // ret
    return code.Size();
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace

bool GeneratedCode::Possible() {
    static const bool possible = [] {
        const Program::Instruction none[1] = {};
        return For(none, none) != nullptr;
    }();
    return possible;
}

std::unique_ptr<GeneratedCode> GeneratedCode::For(const Program::Instruction* first, const Program::Instruction* end) {
    if (!HasAvx2()) return nullptr;
    // Offsets are 32-bit displacements of bytes.
    for (const Program::Instruction* op = first; op != end; ++op)
        if (std::max({op->target, op->first, op->second}) > std::numeric_limits<int32_t>::max() / 8 - 4) return nullptr;
    size_t bytes = static_cast<size_t>(end - first) * kMostBytesPerInstruction + kFrameBytes;
    // Owned before it is mapped, so that nothing can fail between the mapping and its owner.
    std::unique_ptr<GeneratedCode> code(new GeneratedCode(bytes));
    code->memory_ = MapCodePages(bytes);
    if (!code->memory_) return nullptr;
    [[maybe_unused]] size_t written = Write(first, end, static_cast<uint8_t*>(code->memory_));
    assert(written <= bytes);
    if (!MakeCodeRunnable(code->memory_, bytes)) return nullptr;
    code->entry_ = reinterpret_cast<void (*)(uint64_t*)>(code->memory_);
    return code;
}

GeneratedCode::GeneratedCode(size_t bytes) : memory_(nullptr), bytes_(bytes), entry_(nullptr) {}

GeneratedCode::~GeneratedCode() {
    if (memory_) FreePages(memory_, bytes_);
}

#else

bool GeneratedCode::Possible() { return false; }
std::unique_ptr<GeneratedCode> GeneratedCode::For(const Program::Instruction*, const Program::Instruction*) {
    return nullptr;
}
GeneratedCode::GeneratedCode(size_t bytes) : memory_(nullptr), bytes_(bytes), entry_(nullptr) {}
GeneratedCode::~GeneratedCode() = default;

#endif
