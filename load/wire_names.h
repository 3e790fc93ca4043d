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

    // Find, appending the name when it is not there.
    int32_t FindOrAppend(std::string_view name);

private:
    std::string_view NameAt(int32_t index) const;
    size_t SlotFor(std::string_view name, uint32_t hash) const;
    // The index of the name in the cache of recent names, or -1 when it is not there.
    int32_t FindRecent(std::string_view name, uint32_t hash) const;
    int32_t AppendAt(size_t slot, std::string_view name, uint32_t hash);
    void Grow();

    std::string text_;             // every name, one after the other
    std::vector<uint32_t> starts_;  // name i is text_[starts_[i] .. starts_[i + 1]), the last up to the end
    // Open addressing; a used slot holds its name's hash in the high half, which also picks the slot,
    // and one more than the index of the last name of that folded spelling below. 0 marks a free slot.
    std::vector<uint64_t> slots_;
    size_t used_ = 0;
    // Descriptions mostly name wires met a few lines before. Each entry holds the index of the last
    // name appended with that hash position; when the name there is equal, it is the last equal one,
    // since any later equal name would have replaced it.
    // Small tables, such as those of deeply nested files that are all alive at once, have none.
    static constexpr size_t kRecent = 4096;
    std::vector<int32_t> recent_;
};
