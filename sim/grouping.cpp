#include "sim/grouping.h"

#include <array>
#include <bit>
#include <cstdint>

namespace {

// Up to 128 instructions are reordered together, one bit each in a mask.
using Mask = unsigned __int128;
constexpr uint32_t kWindow = 128;
int Count(Mask m) { return std::popcount(uint64_t(m)) + std::popcount(uint64_t(m >> 64)); }
uint32_t Lowest(Mask m) { return uint64_t(m) ? std::countr_zero(uint64_t(m)) : 64 + std::countr_zero(uint64_t(m >> 64)); }
constexpr Mask kOne = 1;
// A window names at most 3 registers an instruction: a table of four times that many stays sparse.
constexpr uint32_t kSlots = 512;
constexpr uint32_t kKinds = 16;

class Window {
public:
    // The order of [first, first + count) that groups kinds, into order; the kind each of those
    // starts, or kNoKind where it continues the stretch before.
    void Schedule(const Program::Instruction* first, uint32_t count, uint32_t preferred,
                  std::array<uint8_t, kWindow>& order) {
        ++generation_;
        std::array<Mask, kWindow> successors{};
        std::array<Mask, kKinds> ofKind{};
        Mask ready = 0;
        for (uint32_t j = 0; j < count; ++j) {
            const Program::Instruction& op = first[j];
            Register& a = Find(op.first);
            Register& b = Find(op.second);
            Register& t = Find(op.target);
            // Its operands' writers, the writer of the value it replaces, and that value's readers.
            Mask before = a.writer | b.writer | t.writer | t.readers;
            pending_[j] = Count(before);
            for (Mask rest = before; rest; rest &= rest - 1) successors[Lowest(rest)] |= kOne << j;
            a.readers |= kOne << j;
            b.readers |= kOne << j;
            t.writer = kOne << j;
            t.readers = 0;
            ofKind[op.kind & 15] |= kOne << j;
            if (before == 0) ready |= kOne << j;
        }
        uint32_t kind = preferred;
        for (uint32_t n = 0; n < count; ++n) {
            Mask here = ready & ofKind[kind];
            if (!here) {
                int most = -1;
                for (uint32_t k = 0; k < kKinds; ++k)
                    if (int c = Count(ready & ofKind[k]); c > most) most = c, kind = k;
                here = ready & ofKind[kind];
            }
            uint32_t j = Lowest(here);
            order[n] = static_cast<uint8_t>(j);
            ready &= ~(kOne << j);
            for (Mask next = successors[j]; next; next &= next - 1) {
                uint32_t s = Lowest(next);
                if (--pending_[s] == 0) ready |= kOne << s;
            }
        }
    }

private:
    struct Register {
        uint32_t word;
        uint32_t generation;
        Mask writer;   // the bit of the instruction that last wrote it in this window
        Mask readers;  // the bits of those that read it since
    };

    Register& Find(uint32_t word) {
        uint32_t slot = (word * 0x9E3779B1u) >> 23;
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
        window.Schedule(at, count, kind, order);
        for (uint32_t n = 0; n < count; ++n) copy[n] = at[order[n]];
        for (uint32_t n = 0; n < count; ++n, ++at) {
            *at = copy[n];
            if (stretch == nullptr || at->kind != kind) {
                stretch = at;
                kind = at->kind;
            }
            stretch->kind += 1u << Program::kRunShift;
        }
    }
}
