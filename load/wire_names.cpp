#include "load/wire_names.h"

namespace {

unsigned char FoldAscii(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

uint32_t FoldedHash(std::string_view name) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : name) hash = (hash ^ FoldAscii(c)) * 1099511628211ull;
    // FNV leaves the low bits, which pick the slot, poorly mixed.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    return static_cast<uint32_t>(hash ^ (hash >> 33));
}

bool FoldedEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Names are mostly spelt the same way each time: folding only where the bytes differ.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

uint32_t HashOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }
int32_t IndexOf(uint64_t entry) { return static_cast<int32_t>(entry & 0xFFFFFFFFu) - 1; }

}  // namespace

std::string_view WireNameTable::NameAt(int32_t index) const {
    size_t i = static_cast<size_t>(index);
    size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(starts_[i], end - starts_[i]);
}

size_t WireNameTable::SlotFor(std::string_view name, uint32_t hash) const {
    size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        uint64_t entry = slots_[slot];
        if (entry == 0 || (HashOf(entry) == hash && FoldedEqual(NameAt(IndexOf(entry)), name))) return slot;
    }
}

void WireNameTable::Grow() {
    if (recent_.empty() && slots_.size() >= 2 * kRecent) {
        recent_.assign(kRecent, -1);
        for (int32_t index = 0; index < Size(); ++index) recent_[FoldedHash(NameAt(index)) % kRecent] = index;
    }
    std::vector<uint64_t> old(slots_.empty() ? 64 : slots_.size() * 2, 0);
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (uint64_t entry : old) {
        if (entry == 0) continue;
        size_t slot = HashOf(entry) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }
}

int32_t WireNameTable::AppendAt(size_t slot, std::string_view name, uint32_t hash) {
    auto index = static_cast<int32_t>(starts_.size());
    starts_.push_back(static_cast<uint32_t>(text_.size()));
    text_.append(name);
    if (slots_[slot] == 0) ++used_;
    slots_[slot] = uint64_t{hash} << 32 | static_cast<uint32_t>(index + 1);
    if (!recent_.empty()) recent_[hash % kRecent] = index;
    return index;
}

int32_t WireNameTable::Append(std::string_view name) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    uint32_t hash = FoldedHash(name);
    return AppendAt(SlotFor(name, hash), name, hash);
}

int32_t WireNameTable::FindRecent(std::string_view name, uint32_t hash) const {
    if (recent_.empty()) return -1;
    int32_t recent = recent_[hash % kRecent];
    return recent >= 0 && FoldedEqual(NameAt(recent), name) ? recent : -1;
}

int32_t WireNameTable::Find(std::string_view name) const {
    if (slots_.empty()) return -1;
    uint32_t hash = FoldedHash(name);
    if (int32_t recent = FindRecent(name, hash); recent >= 0) return recent;
    return IndexOf(slots_[SlotFor(name, hash)]);
}

int32_t WireNameTable::FindOrAppend(std::string_view name) {
    uint32_t hash = FoldedHash(name);
    if (int32_t recent = FindRecent(name, hash); recent >= 0) return recent;
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    size_t slot = SlotFor(name, hash);
    return slots_[slot] != 0 ? IndexOf(slots_[slot]) : AppendAt(slot, name, hash);
}
