#include "load/wire_names.h"

namespace {

unsigned char FoldAscii(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

uint64_t FoldedHash(std::string_view name) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : name) hash = (hash ^ FoldAscii(c)) * 1099511628211ull;
    return hash ^ (hash >> 29);
}

bool FoldedEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

}  // namespace

std::string_view WireNameTable::NameAt(int32_t index) const {
    size_t i = static_cast<size_t>(index);
    size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(starts_[i], end - starts_[i]);
}

size_t WireNameTable::SlotFor(std::string_view name, uint64_t hash) const {
    size_t mask = slots_.size() - 1;
    auto shortHash = static_cast<uint32_t>(hash);
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (slots_[slot] < 0) return slot;
        if (slotHashes_[slot] == shortHash && FoldedEqual(NameAt(slots_[slot]), name)) return slot;
    }
}

void WireNameTable::Grow() {
    size_t size = slots_.empty() ? 64 : slots_.size() * 2;
    std::vector<int32_t> oldSlots(size, -1);
    oldSlots.swap(slots_);
    slotHashes_.assign(size, 0);
    for (int32_t index : oldSlots) {
        if (index < 0) continue;
        uint64_t hash = FoldedHash(NameAt(index));
        size_t slot = SlotFor(NameAt(index), hash);
        slots_[slot] = index;
        slotHashes_[slot] = static_cast<uint32_t>(hash);
    }
}

int32_t WireNameTable::Append(std::string_view name) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    auto index = static_cast<int32_t>(starts_.size());
    starts_.push_back(static_cast<uint32_t>(text_.size()));
    text_.append(name);
    uint64_t hash = FoldedHash(name);
    size_t slot = SlotFor(name, hash);
    if (slots_[slot] < 0) ++used_;
    slots_[slot] = index;
    slotHashes_[slot] = static_cast<uint32_t>(hash);
    return index;
}

int32_t WireNameTable::Find(std::string_view name) const {
    if (slots_.empty()) return -1;
    return slots_[SlotFor(name, FoldedHash(name))];
}
