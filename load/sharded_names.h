// The wire names of the reading on several threads: a stretch's names are resolved in tables cut
// apart by hash, each owned by one thread, and the new ones are numbered in file order after, so
// that every name gets the wire the single reading's one table gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <utility>
#include <vector>

#include "load/wire_names.h"

// A bound on the name tables, one a thread, not a choice of how many: a part's names carry their
// shard in a byte, and the merge keeps a cursor per shard on its stack. The loader asks for fewer.
inline constexpr size_t kMostShards = 64;

// What a wire name's line does once the sections are known.
enum class Role : uint8_t { None, PrimaryInput, GateInput, GateOutput, NetOutput };

// A wire name as its line gives it, hashed.
struct Occurrence {
    const char* text;
    uint32_t size;
    uint32_t hash;
    uint64_t head;
    uint32_t index;  // among the names of its part
};

// The names of one part of a stretch, as its lines give them.
struct PartNames {
    explicit PartNames(std::pmr::memory_resource* memory) : shardOf(memory), buckets(memory), entries(memory) {}
    std::pmr::vector<uint8_t> shardOf;  // per name, in file order
    std::pmr::vector<std::pmr::vector<Occurrence>> buckets;  // its names, by shard
    std::pmr::vector<std::pmr::vector<int32_t>> entries;  // by shard: each bucket name's entry there, or -1
    size_t base = 0;  // its first name's number in the stretch
};

class ShardedNames {
public:
    ShardedNames(size_t shards, std::pmr::memory_resource* memory);

    size_t Shards() const { return shards_.size(); }
    // Room in a part for names of about bucketNames a shard, and in the tables for names in all.
    void Reserve(PartNames& part, size_t names, size_t bucketNames) const;
    void Reserve(size_t names);

    // A part's names are told while it is tokenized, in file order.
    void Clear(PartNames& part) const;
    // shards is Shards(), read once a part: read at every name, it would share a cache line with
    // what the walk of the sections writes meanwhile.
    static void Add(PartNames& part, const WireName& name, uint64_t shards) {
        auto shard = static_cast<uint8_t>((uint64_t{name.hash} * shards) >> 31);
        part.buckets[shard].push_back({name.text.data(), static_cast<uint32_t>(name.text.size()), name.hash, name.head,
                                       static_cast<uint32_t>(part.shardOf.size())});
        part.shardOf.push_back(shard);
    }

    // The steps of a stretch, whose parts are given in file order: Begin numbers the names and
    // forgets their roles, which the walk of the sections then sets; Resolve runs for every shard,
    // Number once, Assign for every shard; then each part's wires can be put in place.
    void Begin(std::span<PartNames* const> parts);
    Role* Roles() { return roles_.data(); }  // per name of the stretch, in file order
    void Resolve(size_t shard, std::span<PartNames* const> parts);
    void Number();
    void Assign(size_t shard);
    // The part's wires, each written where its role's array goes on.
    void Gather(const PartNames& part, int32_t* gateInputs, int32_t* gateOutputs, int32_t* outputs) const;

    // The wires numbered so far.
    int32_t Wires() const { return wires_; }

private:
    // Apart, so that one thread's appending never stalls another's on a shared cache line.
    struct alignas(128) Shard {
        explicit Shard(std::pmr::memory_resource* memory) : wires(memory), fresh(memory), made(memory) {}
        WireNameTable table;
        std::pmr::vector<int32_t> wires;  // the wire of each entry
        std::pmr::vector<std::pair<int32_t, uint32_t>> fresh;  // entries made in the stretch, by which name
        std::pmr::vector<uint64_t> made;  // a bit per name of the stretch: it made an entry here
    };

    std::vector<Shard> shards_;
    size_t names_ = 0;  // in the stretch
    std::pmr::vector<Role> roles_;  // per name of the stretch
    std::pmr::vector<uint64_t> madeAny_;  // per 64 names: which made an entry in some shard
    std::pmr::vector<int32_t> wireBase_;  // per 64 names: the wire the first new one among them gets
    int32_t wires_ = 0;
};
