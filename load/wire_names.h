// The wire names of one file being loaded: a name's wire index is its position in the list.
// Lookup folds A to Z only and finds the last of several equal names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/zeroed_words.h"

// A name with what the table compares, worked out once per line.
struct WireName {
    std::string_view text;
    uint64_t head = 0;  // the folded bytes of a short name, zero-padded: equal heads, equal names
    uint32_t hash = 0;  // 31 bits; equal names under the folding have equal hashes

    WireName() = default;
    explicit WireName(std::string_view name) { Assign(name); }
    // In place, as tokens are read.
    void Assign(std::string_view name);
    // Names of up to 8 bytes not ending in a NUL are told apart by their head alone.
    bool Short() const { return text.size() <= 8 && (text.empty() || text.back() != '\0'); }
};

class WireNameTable {
public:
    int32_t Size() const { return count_; }

    // Makes room for this many names at once, saving the copies of growing by steps.
    void Reserve(size_t names);

    // Appends without looking for an equal name.
    int32_t Append(const WireName& name);
    int32_t Append(std::string_view name) { return Append(WireName(name)); }

    // The index of the last equal name, or -1.
    int32_t Find(const WireName& name) const;
    int32_t Find(std::string_view name) const { return Find(WireName(name)); }

    // Find, appending the name when it is not there.
    int32_t FindOrAppend(const WireName& name);
    int32_t FindOrAppend(std::string_view name) { return FindOrAppend(WireName(name)); }

    // The slots' memory, which a new table's lookups touch all over from the first names.
    const void* SlotData() const { return slots_.Data(); }
    size_t SlotBytes() const { return slots_.Size() * sizeof(uint64_t); }

    // Hints that a name of this hash will be looked up soon, so that what the lookup reads from a
    // large table is in the cache by then: first its slot, and some lines later, for a long name,
    // the bytes the slot leads to.
    void PrefetchSlot(uint32_t hash) const {
        if (!slots_.Empty()) __builtin_prefetch(&slots_[SlotIndex(hash) * 2]);
    }
    void PrefetchName(uint32_t hash) const;

private:
    size_t SlotIndex(uint32_t hash) const { return hash & (slots_.Size() / 2 - 1); }
    std::string_view LongNameAt(uint64_t place) const;
    bool Holds(size_t slot, const WireName& name) const;
    size_t SlotFor(const WireName& name) const;
    int32_t AppendAt(size_t slot, const WireName& name);
    bool Full() const;
    void Grow();
    void Rehash(size_t words);

    // Open addressing, two words a slot. The first is 0 for a free slot; otherwise it holds the
    // name's hash, with bit 31 set for a long name, in the high half, which also picks the slot,
    // and one more than the index of the last name of that folded spelling in the low half. The
    // second is a short name's head, or the place of a long name.
    ZeroedWords slots_;
    // Long names as records: a word of the length, then the bytes, padded to 8 bytes. They lie in
    // blocks that are never moved, growing to 2 MiB: a net of millions of long names would
    // otherwise copy them into fresh memory at every growth. A place is its block above bit 32 and
    // its word there below.
    std::vector<ZeroedWords> longBlocks_;
    size_t longUsed_ = 0;  // words of the last block
    uint64_t PlaceLongName(std::string_view text);
    size_t used_ = 0;
    int32_t count_ = 0;
};
