#include "sim/grouping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace {

// Up to 64 instructions are reordered together, one bit each in a word.
constexpr uint32_t kWindow = 64;
// A window names at most 3 registers an instruction: a table of more than that stays sparse.
constexpr uint32_t kSlots = 256;
constexpr uint32_t kKinds = 16;

class Window {
public:
    // An order of [first, first + count) that puts instructions of one kind together, starting
    // with preferred where it can.
    void Schedule(const Program::Instruction* first, uint32_t count, uint32_t preferred,
                  std::array<uint8_t, kWindow>& order) {
        ++generation_;
        std::array<uint64_t, kWindow> successors{};
        std::array<uint64_t, kKinds> ofKind{};
        uint64_t ready = 0;
        for (uint32_t j = 0; j < count; ++j) {
            const Program::Instruction& op = first[j];
            Register& a = Find(op.first);
            Register& b = Find(op.second);
            Register& t = Find(op.target);
            // Its operands' writers, the writer of the value it replaces, and that value's readers.
            uint64_t before = a.writer | b.writer | t.writer | t.readers;
            uint32_t pending = 0;
            for (uint64_t rest = before; rest; rest &= rest - 1, ++pending)
                successors[std::countr_zero(rest)] |= uint64_t{1} << j;
            pending_[j] = pending;
            a.readers |= uint64_t{1} << j;
            b.readers |= uint64_t{1} << j;
            t.writer = uint64_t{1} << j;
            t.readers = 0;
            ofKind[op.kind % kKinds] |= uint64_t{1} << j;
            if (pending == 0) ready |= uint64_t{1} << j;
        }
        uint32_t kind = preferred % kKinds;
        for (uint32_t n = 0; n < count; ++n) {
            uint64_t here = ready & ofKind[kind];
            if (!here) {
                // The kind of the earliest instruction ready: the layout of the operations has
                // mostly put kinds together already.
                kind = first[std::countr_zero(ready)].kind % kKinds;
                here = ready & ofKind[kind];
            }
            uint32_t j = std::countr_zero(here);
            order[n] = static_cast<uint8_t>(j);
            ready &= ~(uint64_t{1} << j);
            for (uint64_t next = successors[j]; next; next &= next - 1) {
                uint32_t s = std::countr_zero(next);
                if (--pending_[s] == 0) ready |= uint64_t{1} << s;
            }
        }
    }

private:
    struct Register {
        uint32_t word;
        uint32_t generation;
        uint64_t writer;   // the bit of the instruction that last wrote it in this window
        uint64_t readers;  // the bits of those that read it since
    };

    Register& Find(uint32_t word) {
        uint32_t slot = (word * 0x9E3779B1u) >> 24;
        for (;; slot = (slot + 1) % kSlots) {
            Register& r = slots_[slot];
            if (r.generation != generation_) {
                r = {word, generation_, 0, 0};
                return r;
            }
            if (r.word == word) return r;
        }
    }

    std::array<Register, kSlots> slots_{};
    std::array<uint32_t, kWindow> pending_{};
    uint32_t generation_ = 0;
};

}  // namespace

void GroupByKind(Program::Instruction* first, Program::Instruction* end) {
    Window window;
    std::array<Program::Instruction, kWindow> copy;
    std::array<uint8_t, kWindow> order;
    Program::Instruction* stretch = nullptr;  // where the current stretch starts
    uint32_t kind = 0;
    for (Program::Instruction* at = first; at != end;) {
        auto count = static_cast<uint32_t>(std::min<ptrdiff_t>(end - at, kWindow));
        // A window of at most two stretches, the first going on from the one before, is as
        // good as it gets: the work of reordering is spared there.
        uint32_t changes = at->kind != kind;
        for (uint32_t n = 1; n < count; ++n) changes += at[n].kind != at[n - 1].kind;
        bool reorder = changes > 1;
        if (reorder) {
            window.Schedule(at, count, kind, order);
            for (uint32_t n = 0; n < count; ++n) copy[n] = at[order[n]];
        }
        for (uint32_t n = 0; n < count; ++n, ++at) {
            if (reorder) *at = copy[n];
            if (stretch == nullptr || at->kind != kind) {
                stretch = at;
                kind = at->kind;
            }
            stretch->kind += 1u << Program::kRunShift;
        }
    }
}
