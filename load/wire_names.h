// The wire names of one file being loaded: a name's wire index is its position in the list.
// Lookup folds A to Z only and finds the last of several equal names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class WireNameTable {
public:
    int32_t Size() const { return static_cast<int32_t>(starts_.size()); }

    // Appends without looking for an equal name.
    int32_t Append(std::string_view name);

    // The index of the last equal name, or -1.
    int32_t Find(std::string_view name) const;

private:
    std::string_view NameAt(int32_t index) const;
    size_t SlotFor(std::string_view name, uint64_t hash) const;
    void Grow();

    std::string text_;             // every name, one after the other
    std::vector<uint32_t> starts_;  // name i is text_[starts_[i] .. starts_[i + 1]), the last up to the end
    // Open addressing; each used slot holds the index of the last name of its folded spelling.
    std::vector<int32_t> slots_;
    std::vector<uint32_t> slotHashes_;
    size_t used_ = 0;
};
