// The wire names of one file being loaded: a name's wire index is its position in the list.
// Lookup folds A to Z only and finds the last of several equal names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zeroed_words.h"

class WireNameTable {
public:
    int32_t Size() const { return count_; }

    // The hash that the calls below take; equal names under the folding have equal hashes.
    static uint32_t Hash(std::string_view name);

    // Appends without looking for an equal name.
    int32_t Append(std::string_view name, uint32_t hash);
    int32_t Append(std::string_view name) { return Append(name, Hash(name)); }

    // The index of the last equal name, or -1.
    int32_t Find(std::string_view name, uint32_t hash) const;
    int32_t Find(std::string_view name) const { return Find(name, Hash(name)); }

    // Find, appending the name when it is not there.
    int32_t FindOrAppend(std::string_view name, uint32_t hash);
    int32_t FindOrAppend(std::string_view name) { return FindOrAppend(name, Hash(name)); }

    // Hints that a name of this hash will be looked up soon, so that what the lookup reads from a
    // large table is in the cache by then: first its slot, and some lines later, the name the
    // slot leads to.
    void PrefetchSlot(uint32_t hash) const {
        if (!slots_.Empty()) __builtin_prefetch(&slots_[hash & (slots_.Size() - 1)]);
    }
    void PrefetchName(uint32_t hash) const;

private:
    struct Record;
    const uint64_t* RecordStart(uint64_t entry) const;
    Record RecordAt(uint64_t entry) const;
    size_t SlotFor(std::string_view name, uint32_t hash) const;
    int32_t AppendAt(size_t slot, std::string_view name, uint32_t hash);
    void Grow();

    // Every name as a record: a word of its length (high half) and index, then its bytes, padded
    // to 8 bytes.
    std::vector<uint64_t> records_;
    // Open addressing. A used slot holds its name's hash in the high half, which also picks the
    // slot, and in the low half one more than the place, in 8-byte units, of the record of the last
    // name of that folded spelling. 0 marks a free slot.
    ZeroedWords slots_;
    size_t used_ = 0;
    int32_t count_ = 0;
};
