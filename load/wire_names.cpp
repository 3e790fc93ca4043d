#include "load/wire_names.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {

unsigned char FoldAscii(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

bool FoldedEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Names are mostly spelt the same way each time: folding only where the bytes differ.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

uint32_t HashOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }

}  // namespace

struct WireNameTable::Record {
    int32_t index;
    std::string_view name;
};

uint32_t WireNameTable::Hash(std::string_view name) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : name) hash = (hash ^ FoldAscii(c)) * 1099511628211ull;
    // FNV leaves the low bits, which pick the slot, poorly mixed.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    return static_cast<uint32_t>(hash ^ (hash >> 33));
}

const uint64_t* WireNameTable::RecordStart(uint64_t entry) const {
    return records_.data() + (entry & 0xFFFFFFFFu) - 1;
}

WireNameTable::Record WireNameTable::RecordAt(uint64_t entry) const {
    const uint64_t* start = RecordStart(entry);
    uint64_t header = *start;
    auto size = static_cast<uint32_t>(header >> 32);
    return {static_cast<int32_t>(header & 0xFFFFFFFFu), {reinterpret_cast<const char*>(start + 1), size}};
}

size_t WireNameTable::SlotFor(std::string_view name, uint32_t hash) const {
    size_t mask = slots_.Size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        uint64_t entry = slots_[slot];
        if (entry == 0 || (HashOf(entry) == hash && FoldedEqual(RecordAt(entry).name, name))) return slot;
    }
}

void WireNameTable::PrefetchName(uint32_t hash) const {
    if (slots_.Empty()) return;
    uint64_t entry = slots_[hash & (slots_.Size() - 1)];
    if (entry != 0 && HashOf(entry) == hash) __builtin_prefetch(RecordStart(entry));
}

void WireNameTable::Grow() {
    ZeroedWords old(slots_.Empty() ? 64 : slots_.Size() * 2);
    std::swap(old, slots_);
    size_t mask = slots_.Size() - 1;
    for (size_t i = 0; i < old.Size(); ++i) {
        uint64_t entry = old[i];
        if (entry == 0) continue;
        size_t slot = HashOf(entry) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }
}

int32_t WireNameTable::AppendAt(size_t slot, std::string_view name, uint32_t hash) {
    size_t place = records_.size();
    // Slots reach 2^32 - 1 records of 8 bytes; more names than that do not fit in memory anyway.
    if (place + 1 + name.size() / 8 >= 0xFFFFFFFFu || count_ == INT32_MAX) throw std::bad_alloc();
    records_.resize(place + 1 + (name.size() + 7) / 8);
    records_[place] = uint64_t{name.size()} << 32 | static_cast<uint32_t>(count_);
    if (!name.empty()) std::memcpy(records_.data() + place + 1, name.data(), name.size());
    if (slots_[slot] == 0) ++used_;
    slots_[slot] = uint64_t{hash} << 32 | (place + 1);
    return count_++;
}

int32_t WireNameTable::Append(std::string_view name, uint32_t hash) {
    if ((used_ + 1) * 2 > slots_.Size()) Grow();
    return AppendAt(SlotFor(name, hash), name, hash);
}

int32_t WireNameTable::Find(std::string_view name, uint32_t hash) const {
    if (slots_.Empty()) return -1;
    uint64_t entry = slots_[SlotFor(name, hash)];
    return entry == 0 ? -1 : RecordAt(entry).index;
}

int32_t WireNameTable::FindOrAppend(std::string_view name, uint32_t hash) {
    if ((used_ + 1) * 2 > slots_.Size()) Grow();
    size_t slot = SlotFor(name, hash);
    return slots_[slot] != 0 ? RecordAt(slots_[slot]).index : AppendAt(slot, name, hash);
}
