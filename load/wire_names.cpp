#include "load/wire_names.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {

static_assert(std::endian::native == std::endian::little, "name heads are built byte by byte from the low end");

constexpr uint64_t kLongName = uint64_t{1} << 63;  // in a slot's first word

constexpr size_t kWordsPerSlot = 2;
// At most one slot in two is used, so that linear probing's runs stay short; a fuller table would
// save memory only on nets whose table already fits the caches badly.
constexpr size_t kSlotsPerName = 2;
// A small file's table: a few hundred bytes, no growth for its first 32 names.
constexpr size_t kFirstWords = 128;
// The long names' first block is 4 KiB; the last ones are a huge page each.
constexpr size_t kFirstLongWords = 512, kLongBlockWords = (size_t{2} << 20) / sizeof(uint64_t);

unsigned char FoldAscii(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// FoldAscii on the eight bytes of a word at once.
uint64_t FoldWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = kOnes * 0x80;
    uint64_t low = w & ~kHigh;
    uint64_t fromA = low + kOnes * (0x80 - 'a');     // high bit set where low >= 'a'
    uint64_t pastZ = low + kOnes * (0x80 - 'z' - 1);  // high bit set where low > 'z'
    uint64_t lower = fromA & ~pastZ & ~w & kHigh;
    return w ^ (lower >> 2);
}

// Up to 8 bytes as a word, zero-padded, reading only the bytes given.
uint64_t LoadShort(const char* p, size_t n) {
    if (n >= 4) {
        uint32_t low = 0, high = 0;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + n - 4, 4);
        // The two loads overlap for fewer than 8 bytes; the bytes they share are the same.
        return low | uint64_t{high} << (8 * (n - 4));
    }
    if (n == 0) return 0;
    auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    return byte(0) | byte(n / 2) | byte(n - 1);
}

uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

bool FoldedEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Names are mostly spelt the same way each time: folding only where the bytes differ.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

}  // namespace

void WireName::Assign(std::string_view name) {
    text = name;
    const char* p = name.data();
    size_t n = name.size();
    uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (; n > 8; p += 8, n -= 8) {
        uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        h = std::rotl((h ^ FoldWord(chunk)) * 0x9E3779B97F4A7C15ull, 29);
    }
    uint64_t last = FoldWord(LoadShort(p, n));
    head = Short() ? last : 0;
    hash = static_cast<uint32_t>(Mix(h ^ last)) & 0x7FFFFFFFu;
}

std::string_view WireNameTable::LongNameAt(uint64_t place) const {
    const uint64_t* record = longBlocks_[place >> 32].Data() + (place & 0xFFFFFFFFu);
    return {reinterpret_cast<const char*>(record + 1), static_cast<size_t>(*record)};
}

bool WireNameTable::Holds(size_t slot, const WireName& name) const {
    uint64_t first = slots_[2 * slot], second = slots_[2 * slot + 1];
    if (name.Short()) return first >> 32 == name.hash && second == name.head;
    return first >> 32 == (kLongName >> 32 | name.hash) && FoldedEqual(LongNameAt(second), name.text);
}

size_t WireNameTable::SlotFor(const WireName& name) const {
    size_t mask = slots_.Size() / 2 - 1;
    for (size_t slot = name.hash & mask;; slot = (slot + 1) & mask)
        if (slots_[2 * slot] == 0 || Holds(slot, name)) return slot;
}

void WireNameTable::PrefetchName(uint32_t hash) const {
    if (longBlocks_.empty()) return;
    size_t slot = SlotIndex(hash);
    if (uint64_t place = slots_[2 * slot + 1]; slots_[2 * slot] >> 32 == (kLongName >> 32 | hash))
        __builtin_prefetch(longBlocks_[place >> 32].Data() + (place & 0xFFFFFFFFu));
}

void WireNameTable::Reserve(size_t names) {
    size_t words = slots_.Empty() ? kFirstWords : slots_.Size();
    while (words / (kWordsPerSlot * kSlotsPerName) < names) words *= 2;
    if (words > slots_.Size()) Rehash(words);
}

bool WireNameTable::Full() const { return (used_ + 1) * kWordsPerSlot * kSlotsPerName > slots_.Size(); }

void WireNameTable::Grow() { Rehash(slots_.Empty() ? kFirstWords : slots_.Size() * 2); }

void WireNameTable::Rehash(size_t words) {
    ZeroedWords old(words);
    std::swap(old, slots_);
    size_t mask = slots_.Size() / 2 - 1;
    for (size_t i = 0; i < old.Size(); i += 2) {
        if (old[i] == 0) continue;
        size_t slot = (old[i] >> 32) & 0x7FFFFFFFu & mask;
        while (slots_[2 * slot] != 0) slot = (slot + 1) & mask;
        slots_[2 * slot] = old[i];
        slots_[2 * slot + 1] = old[i + 1];
    }
}

int32_t WireNameTable::AppendAt(size_t slot, const WireName& name) {
    if (count_ == INT32_MAX) throw std::bad_alloc();
    uint64_t first = uint64_t{name.hash} << 32 | static_cast<uint32_t>(count_ + 1);
    uint64_t second = name.head;
    if (!name.Short()) {
        first |= kLongName;
        second = PlaceLongName(name.text);
    }
    if (slots_[2 * slot] == 0) ++used_;
    slots_[2 * slot] = first;
    slots_[2 * slot + 1] = second;
    return count_++;
}

// A record too long for the next block gets one of its own size.
uint64_t WireNameTable::PlaceLongName(std::string_view text) {
    size_t words = 1 + (text.size() + 7) / 8;
    if (longBlocks_.empty() || longUsed_ + words > longBlocks_.back().Size()) {
        size_t size = longBlocks_.empty() ? kFirstLongWords : std::min(2 * longBlocks_.back().Size(), kLongBlockWords);
        longBlocks_.emplace_back(std::max(size, words));
        longUsed_ = 0;
    }
    uint64_t* record = longBlocks_.back().Data() + longUsed_;
    record[0] = text.size();
    std::memcpy(record + 1, text.data(), text.size());
    uint64_t place = uint64_t{longBlocks_.size() - 1} << 32 | longUsed_;
    longUsed_ += words;
    return place;
}

int32_t WireNameTable::Append(const WireName& name) {
    if (Full()) Grow();
    return AppendAt(SlotFor(name), name);
}

int32_t WireNameTable::Find(const WireName& name) const {
    if (slots_.Empty()) return -1;
    uint64_t first = slots_[2 * SlotFor(name)];
    return first == 0 ? -1 : static_cast<int32_t>(first & 0xFFFFFFFFu) - 1;
}

int32_t WireNameTable::FindOrAppend(const WireName& name) {
    if (Full()) Grow();
    size_t slot = SlotFor(name);
    uint64_t first = slots_[2 * slot];
    return first != 0 ? static_cast<int32_t>(first & 0xFFFFFFFFu) - 1 : AppendAt(slot, name);
}
