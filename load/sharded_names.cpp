/*
 * Turns the names of a stretch, already split into buckets by hash, into wire numbers that follow
 * file order. Resolve looks names up in one shard's table and marks in a bitmap which of them made
 * an entry; Number merges the bitmaps and counts the bits before every word; Assign turns those
 * counts into wires, and Gather walks a part in file order to hand them out. Resolve and Assign
 * write to their own shard's data alone, so shards can run side by side, but Number needs every
 * Resolve finished and Gather every Assign.
 */
#include "load/sharded_names.h"

#include <bit>

#include "sim/zeroed_words.h"

namespace {

// How far ahead of its lookup a name's slot is fetched, and a long name's bytes, as in the single
// reading.
constexpr size_t kSlotAhead = 16, kNameAhead = 6;

WireName NameOf(const Occurrence& occurrence) {
    WireName name;
    name.text = std::string_view(occurrence.text, occurrence.size);
    name.head = occurrence.head;
    name.hash = occurrence.hash;
    return name;
}

}  // namespace

// Needs at least one shard, since Reserve divides by the count, and at most kMostShards, the size
// of Gather's cursor array.
ShardedNames::ShardedNames(size_t shards, std::pmr::memory_resource* memory)
    : roles_(memory), madeAny_(memory), wireBase_(memory) {
    shards_.reserve(shards);
    for (size_t i = 0; i < shards; ++i) shards_.emplace_back(memory);
}

void ShardedNames::Reserve(PartNames& part, size_t names, size_t bucketNames) const {
    part.shardOf.reserve(names);
    part.buckets.resize(shards_.size());
    part.entries.resize(shards_.size());
    for (auto& bucket : part.buckets) bucket.reserve(bucketNames);
    for (auto& entries : part.entries) entries.reserve(bucketNames);
}

void ShardedNames::Reserve(size_t names) {
    size_t perShard = names / shards_.size();
    for (Shard& shard : shards_) {
        shard.table.Reserve(perShard);
        ReserveInHugePages(shard.wires, perShard + perShard / 8);
    }
}

// The entries stay as they are: Resolve resizes them to the bucket and overwrites each one.
void ShardedNames::Clear(PartNames& part) const {
    part.shardOf.clear();
    for (auto& bucket : part.buckets) bucket.clear();
}

void ShardedNames::Begin(std::span<PartNames* const> parts) {
    size_t names = 0;
    for (PartNames* part : parts) {
        // Parts of 3 and 5 names get bases 0 and 3, and the stretch has 8 names.
        part->base = names;
        names += part->shardOf.size();
    }
    names_ = names;
    roles_.assign(names, Role::None);
}

// One shard's names of the stretch in file order, as the single reading's one table takes them:
// a name lies in one shard only, so each shard sees every line that names it, in order.
void ShardedNames::Resolve(size_t index, std::span<PartNames* const> parts) {
    Shard& shard = shards_[index];
    shard.fresh.clear();
    shard.made.assign((names_ + 63) / 64, 0);
    for (PartNames* part : parts) {
        const auto& bucket = part->buckets[index];
        auto& entries = part->entries[index];
        entries.resize(bucket.size());
        for (size_t k = 0; k < bucket.size(); ++k) {
            if (k + kSlotAhead < bucket.size()) shard.table.PrefetchSlot(bucket[k + kSlotAhead].hash);
            if (k + kNameAhead < bucket.size()) shard.table.PrefetchName(bucket[k + kNameAhead].hash);
            const Occurrence& occurrence = bucket[k];
            size_t name = part->base + occurrence.index;
            int32_t entry = -1;
            bool made = false;
            switch (roles_[name]) {
                case Role::None:
                    break;
                case Role::PrimaryInput:
                    // No lookup here, so a repeated primary input still gets an entry and a wire
                    // of its own, and later lookups find the last one.
                    entry = shard.table.Append(NameOf(occurrence));
                    made = true;
                    break;
                case Role::GateInput:
                case Role::GateOutput: {
                    // FindOrAppend does not tell whether it appended; a changed size does.
                    int32_t before = shard.table.Size();
                    entry = shard.table.FindOrAppend(NameOf(occurrence));
                    made = shard.table.Size() != before;
                    break;
                }
                case Role::NetOutput:
                    // A net output never makes an entry: a name not met before this line stays -1,
                    // and Gather passes that on.
                    entry = shard.table.Find(NameOf(occurrence));
                    break;
            }
            entries[k] = entry;
            if (made) {
                shard.fresh.emplace_back(entry, static_cast<uint32_t>(name));
                shard.made[name / 64] |= uint64_t{1} << (name % 64);
            }
        }
    }
    shard.wires.resize(static_cast<size_t>(shard.table.Size()));
}

// New names are numbered in the order their lines come, as the one table numbers them.
void ShardedNames::Number() {
    size_t words = (names_ + 63) / 64;
    madeAny_.assign(words, 0);
    wireBase_.resize(words);
    for (const Shard& shard : shards_)
        for (size_t w = 0; w < words; ++w) madeAny_[w] |= shard.made[w];
    for (size_t w = 0; w < words; ++w) {
        wireBase_[w] = wires_;
        // The count runs on from stretch to stretch. With wires_ at 10 and 3 bits set in the first
        // word, the bases are 10 and 13.
        wires_ += std::popcount(madeAny_[w]);
    }
}

// A shard's new entries get their wires.
void ShardedNames::Assign(size_t index) {
    Shard& shard = shards_[index];
    for (auto [entry, name] : shard.fresh) {
        // Counts the new names before this one in its word: for name 3, bits 1011 masked with 0111
        // leave two, so base 10 gives wire 12.
        uint64_t before = madeAny_[name / 64] & ((uint64_t{1} << (name % 64)) - 1);
        shard.wires[static_cast<size_t>(entry)] = wireBase_[name / 64] + std::popcount(before);
    }
}

void ShardedNames::Gather(const PartNames& part, int32_t* gateInputs, int32_t* gateOutputs, int32_t* outputs) const {
    size_t cursor[kMostShards] = {};
    for (size_t i = 0; i < part.shardOf.size(); ++i) {
        uint8_t index = part.shardOf[i];
        // A bucket keeps file order, so the shard's next unread entry belongs to this name. The
        // cursor must move even for roles skipped below, or later names would get the wrong
        // entries.
        int32_t entry = part.entries[index][cursor[index]++];
        Role role = roles_[part.base + i];
        if (role == Role::None || role == Role::PrimaryInput) continue;
        int32_t wire = entry < 0 ? -1 : shards_[index].wires[static_cast<size_t>(entry)];
        if (role == Role::GateInput)
            *gateInputs++ = wire;
        else if (role == Role::GateOutput)
            *gateOutputs++ = wire;
        else
            *outputs++ = wire;
    }
}
