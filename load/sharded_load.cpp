#include "load/sharded_load.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory_resource>
#include <vector>

#include "load/scanner.h"
#include "load/tokens.h"
#include "load/wire_names.h"
#include "sim/crew.h"
#include "sim/huge_page_arena.h"
#include "sim/page_warmer.h"
#include "sim/zeroed_words.h"

namespace {

// What a wire name's line does once the sections are known.
enum class Role : uint8_t { None, PrimaryInput, GateInput, GateOutput, NetOutput };

enum class Section : uint8_t { Inputs, Gates, InGate, Outputs };

// A wire name as its line gives it, hashed.
struct Occurrence {
    const char* text;
    uint32_t size;
    uint32_t hash;
    uint64_t head;
    uint32_t index;  // among the names of its part
};

WireName NameOf(const Occurrence& occurrence) {
    WireName name;
    name.text = std::string_view(occurrence.text, occurrence.size);
    name.head = occurrence.head;
    name.hash = occurrence.hash;
    return name;
}

// Where the complete lines of a stretch end: after its last LF, or after its last CR that is not
// its last byte (whether an LF follows that one is still to be read). The first carried bytes, the
// rest of a line from before, hold no line end but for a CR as their last byte.
size_t CompleteLines(const char* text, size_t size, size_t carried) {
    for (size_t at = size, lowest = std::max<size_t>(carried, 1); at >= lowest; --at) {
        char c = text[at - 1];
        if (c == '\n' || (c == '\r' && at < size)) return at;
    }
    return 0;
}

// Just after the first LF at or after from, or end: a line starts there whatever came before.
size_t LineStartFrom(const char* text, size_t from, size_t end) {
    if (from >= end) return end;
    const void* lf = std::memchr(text + from, '\n', end - from);
    return lf ? static_cast<size_t>(static_cast<const char*>(lf) - text) + 1 : end;
}

// A bound on the name tables, one a thread, not a choice of how many: a part's names carry their
// shard in a byte, and the merge keeps a cursor per shard on its stack. The loader asks for fewer.
constexpr size_t kMostShards = 64;

// How far ahead of its lookup a name's slot is fetched, and a long name's bytes, as in the single
// reading.
constexpr size_t kSlotAhead = 16, kNameAhead = 6;

// A fault of fresh memory costs about as much for a huge page as for a small one, and the load's
// arrays are filled in it: the text buffers are had in whole huge pages, and the arrays a stretch
// fills are given room for a stretch as the format's writers lay one out, so that they never grow
// by copies into fresh pages. About 17 bytes a line in random1m, 40% of the lines naming no wire.
constexpr size_t kBytesPerLine = 12, kBytesPerName = 20;

class ShardedLoader {
public:
    ShardedLoader(TNet& net, const ShardedLoadShape& shape, const SubNetLoader& subNet, PageWarmer* warmer)
        : net_(net), subNet_(subNet), warmer_(warmer), arena_(shape.stretchBytes >= kHugePage),
          crew_(std::clamp<size_t>(shape.threads, 1, kMostShards)),
          stretchBytes_(std::max<size_t>(shape.stretchBytes, 1)), fileBytes_(shape.fileBytes), roles_(&arena_),
          madeAny_(&arena_), wireBase_(&arena_) {
        size_t threads = std::clamp<size_t>(shape.threads, 1, kMostShards);
        parts_.reserve(threads);
        shards_.reserve(threads);
        nextParts_.reserve(threads);
        for (size_t i = 0; i < threads; ++i) {
            parts_.emplace_back(&arena_);
            nextParts_.emplace_back(&arena_);
            shards_.emplace_back(&arena_);
        }
        size_t partBytes = stretchBytes_ / parts_.size() + 1;
        size_t bucketNames = partBytes / kBytesPerName / shards_.size() * 3 / 2 + 1;
        for (Part& part : parts_) ReserveFor(part, partBytes, bucketNames);
        for (Part& part : nextParts_) ReserveFor(part, partBytes, bucketNames);
    }

    size_t Load(std::unique_ptr<FileBytes> file);

private:
    // Apart, so that one thread's appending never stalls another's on a shared cache line.
    struct alignas(128) Part {
        explicit Part(std::pmr::memory_resource* memory)
            : lines(memory), subNetTypes(memory), shardOf(memory), buckets(memory), entries(memory) {}
        const char* begin = nullptr;
        const char* end = nullptr;
        bool first = false;  // holds the file's first line, which is never examined
        std::pmr::vector<uint8_t> lines;  // per line: its element, and a gate's kind above it
        std::pmr::vector<std::string_view> subNetTypes;  // of its gate lines naming a file, in order
        std::pmr::vector<uint8_t> shardOf;  // per name
        std::pmr::vector<std::pmr::vector<Occurrence>> buckets;  // its names, by shard
        std::pmr::vector<std::pmr::vector<int32_t>> entries;  // by shard: each bucket name's entry there, or -1
        size_t nameBase = 0;  // its first name's number in the stretch
        size_t gateInputsAt = 0, gateOutputsAt = 0, outputsAt = 0;
    };

    struct alignas(128) Shard {
        explicit Shard(std::pmr::memory_resource* memory) : wires(memory), fresh(memory), made(memory) {}
        WireNameTable table;
        std::pmr::vector<int32_t> wires;  // the wire of each entry
        std::pmr::vector<std::pair<int32_t, uint32_t>> fresh;  // entries made in the stretch, by which name
        std::pmr::vector<uint64_t> made;  // a bit per name of the stretch: it made an entry here
    };

    struct Buffer {
        ZeroedWords words;
        char* Text() { return reinterpret_cast<char*>(words.Data()); }
        size_t Capacity() const { return words.Size() * sizeof(uint64_t); }
    };
    struct Piece {
        size_t wanted = 0, read = 0, nulAt = SIZE_MAX;
        std::exception_ptr error;
    };
    struct Fetched {
        size_t read = 0;
        bool atEnd = false;
    };
    // A buffer's bytes once read: the complete lines among them, and whether the text ends there.
    struct Cut {
        size_t size = 0, complete = 0;
        bool atEnd = true;
    };

    void ReserveFor(Part& part, size_t partBytes, size_t bucketNames);
    static void Reserve(Buffer& buffer, size_t bytes, size_t kept);
    void SizeFor(std::string_view firstBytes);
    void AimReading(Buffer& buffer, size_t at);
    void ReadNow();
    void ReadPiece(size_t i);
    Fetched Collect();
    Cut Complete(Buffer& buffer, size_t carried);
    bool Carry(Buffer& from, const Cut& cut, Buffer& to);
    void Split(std::vector<Part>& parts, const char* text, size_t size);
    template <typename Own>
    void TokenizeAndRead(std::vector<Part>* parts, bool read, Own&& own);
    void Stretch(bool tokenizeNext, bool readNext);
    void Tokenize(Part& part);
    void Sections();
    void Resolve(Shard& shard);
    void Number();
    void Assign(Shard& shard);
    void Gather(Part& part);
    void WarmAhead(size_t gatesBefore, size_t inputsBefore, size_t outputsBefore);

    TNet& net_;
    const SubNetLoader& subNet_;
    PageWarmer* warmer_;
    // What the stretches fill over again: from here, it takes a few huge pages' faults.
    HugePageArena arena_;
    std::vector<Part> parts_;  // of the stretch being loaded
    std::vector<Part> nextParts_;  // of the next one, tokenized meanwhile
    std::vector<Shard> shards_;
    Crew crew_;
    size_t stretchBytes_;
    uint64_t fileBytes_;

    FileBytes* file_ = nullptr;
    // The stretch being loaded, the next one being tokenized and the one after it being read.
    Buffer buffers_[3];
    std::vector<Piece> pieces_;
    uint64_t offset_ = 0;  // of the bytes not yet read
    size_t carried_ = 0;  // bytes of a line begun in the stretch before, first in the buffer being read
    bool sized_ = false;
    Buffer* reading_ = nullptr;
    size_t readingAt_ = 0;  // where the bytes read go in it
    uint64_t readingOffset_ = 0;  // and where in the file they come from

    bool firstLine_ = true;
    bool ended_ = false;
    Section section_ = Section::Inputs;
    size_t depth_ = 1;
    size_t names_ = 0;  // in the stretch
    std::pmr::vector<Role> roles_;  // per name of the stretch
    std::pmr::vector<uint64_t> madeAny_;  // per 64 names: which made an entry in some shard
    std::pmr::vector<int32_t> wireBase_;  // per 64 names: the wire the first new one among them gets
    int32_t wires_ = 0;
};

void ShardedLoader::ReserveFor(Part& part, size_t partBytes, size_t bucketNames) {
    part.lines.reserve(partBytes / kBytesPerLine);
    part.shardOf.reserve(partBytes / kBytesPerName);
    part.buckets.resize(shards_.size());
    part.entries.resize(shards_.size());
    for (auto& bucket : part.buckets) bucket.reserve(bucketNames);
    for (auto& entries : part.entries) entries.reserve(bucketNames);
}

// Room in the buffer for this many bytes, keeping the first kept.
void ShardedLoader::Reserve(Buffer& buffer, size_t bytes, size_t kept) {
    if (buffer.Capacity() >= bytes) return;
    size_t grown = std::max(bytes, 2 * buffer.Capacity());
    if (grown >= kHugePage) grown = (grown + kHugePage - 1) / kHugePage * kHugePage;
    ZeroedWords larger((grown + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    if (kept) std::memcpy(larger.Data(), buffer.words.Data(), kept);
    buffer.words = std::move(larger);
}

// The tables, their wires and the net's values sized once for the names the file's first bytes
// promise, and the values' pages made present beside the load: they are written only at its end.
void ShardedLoader::SizeFor(std::string_view firstBytes) {
    size_t names = ExpectedWireNames(firstBytes, fileBytes_);
    size_t perShard = names / shards_.size();
    for (Shard& shard : shards_) {
        shard.table.Reserve(perShard);
        ReserveInHugePages(shard.wires, perShard + perShard / 8);
    }
    try {
        ReserveInHugePages(net_.Values, names + names / 8);
        if (warmer_) warmer_->Warm(net_.Values.data(), net_.Values.capacity() * sizeof(TWireValue));
    } catch (const std::bad_alloc&) {
        // Only a hint: the values are had at the end all the same.
    }
}

// A stretch's bytes are read in pieces side by side: from the page cache, a copy is bound by one
// processor's memory traffic. A failed piece keeps its error for the caller.
void ShardedLoader::ReadPiece(size_t i) {
    size_t piece = (stretchBytes_ + parts_.size() - 1) / parts_.size();
    size_t from = std::min(i * piece, stretchBytes_), bytes = std::min(piece, stretchBytes_ - from);
    Piece& got = pieces_[i];
    got = Piece{bytes, 0, SIZE_MAX, nullptr};
    if (bytes == 0) return;
    char* to = reading_->Text() + readingAt_ + from;
    try {
        got.read = file_->ReadAt(readingOffset_ + from, to, bytes);
    } catch (...) {
        got.error = std::current_exception();
        return;
    }
    if (const void* nul = std::memchr(to, '\0', got.read))
        got.nulAt = from + static_cast<size_t>(static_cast<const char*>(nul) - to);
}

// What the pieces read: the bytes up to the first short piece or NUL, and whether the text ends
// there. Throws the first piece's error before them.
ShardedLoader::Fetched ShardedLoader::Collect() {
    Fetched fetched;
    for (const Piece& piece : pieces_) {
        if (piece.error) std::rethrow_exception(piece.error);
        if (piece.nulAt != SIZE_MAX) {
            // A NUL ends the whole text.
            fetched.read = piece.nulAt;
            fetched.atEnd = true;
            return fetched;
        }
        fetched.read += piece.read;
        if (piece.read < piece.wanted) {
            fetched.atEnd = true;
            return fetched;
        }
    }
    return fetched;
}

// The next bytes of the file are to go into the buffer from at on.
void ShardedLoader::AimReading(Buffer& buffer, size_t at) {
    reading_ = &buffer;
    readingAt_ = at;
    readingOffset_ = offset_;
}

void ShardedLoader::ReadNow() {
    crew_.Run(pieces_.size(), [this](size_t i) { ReadPiece(i); });
}

// What the read into the buffer gave, behind the carried bytes, and where its complete lines end.
// A line longer than the stretch so far is read on behind, until it ends or the text does.
ShardedLoader::Cut ShardedLoader::Complete(Buffer& buffer, size_t carried) {
    for (;;) {
        Fetched fetched = Collect();
        offset_ += fetched.read;
        size_t size = carried + fetched.read;
        if (!sized_) {
            SizeFor(std::string_view(buffer.Text(), size));
            sized_ = true;
        }
        size_t complete = fetched.atEnd ? size : CompleteLines(buffer.Text(), size, carried);
        if (complete > 0 || fetched.atEnd) return Cut{size, complete, fetched.atEnd};
        Reserve(buffer, size + stretchBytes_, size);
        carried = size;
        AimReading(buffer, size);
        ReadNow();
    }
}

// The rest of the last line goes first in the next buffer, and that buffer's reading is aimed
// behind it, to run beside the next step. False when the text ends with the cut.
bool ShardedLoader::Carry(Buffer& from, const Cut& cut, Buffer& to) {
    if (cut.atEnd) return false;
    size_t carried = cut.size - cut.complete;
    Reserve(to, carried + stretchBytes_, 0);
    std::memcpy(to.Text(), from.Text() + cut.complete, carried);
    carried_ = carried;
    AimReading(to, carried);
    return true;
}

// A stretch is loaded while the next one is tokenized and the one after it read: the walk of the
// sections, on this thread alone, runs beside the other threads' work. Once the net has ended,
// nothing after it counts: an error in reading on is no error of the load.
size_t ShardedLoader::Load(std::unique_ptr<FileBytes> file) {
    file_ = file.get();
    pieces_.resize(parts_.size());
    // A buffer starts with the rest of a line: room for a stretch and half as much again.
    size_t room = stretchBytes_ + stretchBytes_ / 2;
    for (Buffer& buffer : buffers_) Reserve(buffer, room, 0);
    Buffer* current = &buffers_[0];
    Buffer* next = &buffers_[1];
    Buffer* after = &buffers_[2];
    AimReading(*current, 0);
    ReadNow();
    Cut cut = Complete(*current, 0);
    bool more = cut.complete > 0;
    if (more) {
        bool readNext = Carry(*current, cut, *next);
        Split(parts_, current->Text(), cut.complete);
        TokenizeAndRead(&parts_, readNext, [] {});
        more = readNext;
    }
    for (bool loading = cut.complete > 0; loading;) {
        bool haveNext = false, readAfter = false;
        std::exception_ptr readError;
        if (more) {
            try {
                Cut nextCut = Complete(*next, carried_);
                haveNext = nextCut.complete > 0;
                if (haveNext) {
                    readAfter = Carry(*next, nextCut, *after);
                    Split(nextParts_, next->Text(), nextCut.complete);
                }
            } catch (...) {
                readError = std::current_exception();
            }
        }
        Stretch(haveNext, readAfter);
        if (ended_) break;
        if (readError) std::rethrow_exception(readError);
        loading = haveNext;
        more = readAfter;
        std::swap(parts_, nextParts_);
        Buffer* done = current;
        current = next;
        next = after;
        after = done;
    }
    // Every wire name gets a value slot, even when the file never reached its "/net".
    net_.Values.assign(static_cast<size_t>(wires_), 0);
    return depth_;
}

// The parts of a stretch start at lines, each about as long.
void ShardedLoader::Split(std::vector<Part>& parts, const char* text, size_t size) {
    size_t count = parts.size();
    size_t begin = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t end = i + 1 == count ? size : LineStartFrom(text, std::max(begin, size / count * (i + 1)), size);
        parts[i].begin = text + begin;
        parts[i].end = text + end;
        parts[i].first = firstLine_ && i == 0;
        begin = end;
    }
    firstLine_ = false;
}

// The crew tokenizes the parts, when given, and reads the aimed bytes, when read, while this
// thread runs own.
template <typename Own>
void ShardedLoader::TokenizeAndRead(std::vector<Part>* parts, bool read, Own&& own) {
    size_t count = parts ? parts->size() : 0, reads = read ? pieces_.size() : 0;
    crew_.RunBeside(
        count + reads, [&](size_t i) { i < count ? Tokenize((*parts)[i]) : ReadPiece(i - count); }, own);
}

void ShardedLoader::Stretch(bool tokenizeNext, bool readNext) {
    TokenizeAndRead(tokenizeNext ? &nextParts_ : nullptr, readNext, [this] { Sections(); });
    crew_.Run(shards_.size(), [this](size_t i) { Resolve(shards_[i]); });
    Number();
    crew_.Run(shards_.size(), [this](size_t i) { Assign(shards_[i]); });
    crew_.Run(parts_.size(), [this](size_t i) { Gather(parts_[i]); });
}

void ShardedLoader::Tokenize(Part& part) {
    part.lines.clear();
    part.subNetTypes.clear();
    part.shardOf.clear();
    for (auto& bucket : part.buckets) bucket.clear();
    const char* data = part.begin;
    size_t size = static_cast<size_t>(part.end - part.begin);
    uint64_t shards = shards_.size();
    bool skip = part.first;
    uint32_t names = 0;
    Token token;
    for (size_t pos = 0; pos < size;) {
        size_t stop = FindLineStop<'\0'>(data, pos, size);
        std::string_view line(data + pos, stop - pos);
        pos = stop + 1;
        if (stop + 1 < size && data[stop] == '\r' && data[stop + 1] == '\n') ++pos;
        if (skip) {
            skip = false;
            continue;
        }
        token.Read(line);
        uint8_t code = static_cast<uint8_t>(token.element);
        if (token.element == Element::Gate) {
            TGateKind kind = GateKindOf(token.value.text);
            code |= static_cast<uint8_t>(kind << 3);
            if (kind == gkSubNet) part.subNetTypes.push_back(token.value.text);
        } else if (token.NamesWire()) {
            auto shard = static_cast<uint8_t>((uint64_t{token.value.hash} * shards) >> 31);
            part.buckets[shard].push_back({token.value.text.data(), static_cast<uint32_t>(token.value.text.size()),
                                           token.value.hash, token.value.head, names++});
            part.shardOf.push_back(shard);
        }
        part.lines.push_back(code);
    }
}

// The sections as the single reading walks them, line by line: the gates are made here, in file
// order, with their sub-networks, and each name learns what it is for.
void ShardedLoader::Sections() {
    size_t names = 0;
    for (Part& part : parts_) {
        part.nameBase = names;
        names += part.shardOf.size();
    }
    names_ = names;
    roles_.assign(names, Role::None);
    size_t gatesBefore = net_.Gates.size(), inputsBefore = net_.GateInputs.size(), outputsBefore = net_.GateOutputs.size();
    size_t gateInputs = inputsBefore, gateOutputs = outputsBefore, outputs = net_.Outputs.size();
    size_t name = 0;
    for (Part& part : parts_) {
        part.gateInputsAt = gateInputs;
        part.gateOutputsAt = gateOutputs;
        part.outputsAt = outputs;
        size_t subNets = 0;
        for (uint8_t code : part.lines) {
            if (ended_) break;
            auto element = static_cast<Element>(code & 7);
            bool namesWire = element == Element::Input || element == Element::Output;
            Role role = Role::None;
            TGateKind kind = static_cast<TGateKind>(code >> 3);
            bool subNet = element == Element::Gate && kind == gkSubNet;
            // A line that ends a section goes on to the tests of the section it opens.
            if (section_ == Section::Inputs) {
                if (element == Element::Input) {
                    role = Role::PrimaryInput;
                    ++net_.InputCount;
                } else {
                    section_ = Section::Gates;
                }
            }
            if (section_ == Section::Gates) {
                if (element == Element::Gate) {
                    TGate& gate = net_.Gates.emplace_back();
                    gate.Kind = kind;
                    gate.Owner = &net_;
                    gate.FirstInput = static_cast<uint32_t>(gateInputs);
                    gate.FirstOutput = static_cast<uint32_t>(gateOutputs);
                    if (subNet) {
                        size_t subDepth = 0;
                        gate.SubNet = subNet_(part.subNetTypes[subNets], subDepth);
                        depth_ = std::max(depth_, subDepth + 1);
                    }
                    section_ = Section::InGate;
                } else if (namesWire) {
                    section_ = Section::Outputs;
                }
            }
            if (subNet) ++subNets;
            if (section_ == Section::InGate) {
                if (namesWire) {
                    if (element == Element::Input) {
                        role = Role::GateInput;
                        ++net_.Gates.back().InputCount;
                        ++gateInputs;
                    } else {
                        role = Role::GateOutput;
                        ++net_.Gates.back().OutputCount;
                        ++gateOutputs;
                    }
                } else if (element == Element::EndGate) {
                    section_ = Section::Gates;
                }
            }
            if (section_ == Section::Outputs) {
                if (element == Element::Output) {
                    role = Role::NetOutput;
                    ++net_.OutputCount;
                    ++outputs;
                } else if (element == Element::EndNet) {
                    ended_ = true;
                }
            }
            if (namesWire) roles_[name++] = role;
        }
    }
    net_.GateInputs.resize(gateInputs);
    net_.GateOutputs.resize(gateOutputs);
    net_.Outputs.resize(outputs);
    WarmAhead(gatesBefore, inputsBefore, outputsBefore);
}

// The pages of as much again as the stretch added, so that the next one finds them made.
void ShardedLoader::WarmAhead(size_t gatesBefore, size_t inputsBefore, size_t outputsBefore) {
    if (!warmer_) return;
    auto warm = [this](const auto& array, size_t before) {
        size_t from = array.size(), to = std::min(array.capacity(), from + 2 * (from - before));
        if (to > from) warmer_->Warm(array.data() + from, (to - from) * sizeof(array[0]));
    };
    warm(net_.Gates, gatesBefore);
    warm(net_.GateInputs, inputsBefore);
    warm(net_.GateOutputs, outputsBefore);
}

// One shard's names of the stretch in file order, as the single reading's one table takes them:
// a name lies in one shard only, so each shard sees every line that names it, in order.
void ShardedLoader::Resolve(Shard& shard) {
    shard.fresh.clear();
    shard.made.assign((names_ + 63) / 64, 0);
    size_t index = static_cast<size_t>(&shard - shards_.data());
    for (Part& part : parts_) {
        const auto& bucket = part.buckets[index];
        auto& entries = part.entries[index];
        entries.resize(bucket.size());
        for (size_t k = 0; k < bucket.size(); ++k) {
            if (k + kSlotAhead < bucket.size()) shard.table.PrefetchSlot(bucket[k + kSlotAhead].hash);
            if (k + kNameAhead < bucket.size()) shard.table.PrefetchName(bucket[k + kNameAhead].hash);
            const Occurrence& occurrence = bucket[k];
            size_t name = part.nameBase + occurrence.index;
            int32_t entry = -1;
            bool made = false;
            switch (roles_[name]) {
                case Role::None:
                    break;
                case Role::PrimaryInput:
                    entry = shard.table.Append(NameOf(occurrence));
                    made = true;
                    break;
                case Role::GateInput:
                case Role::GateOutput: {
                    int32_t before = shard.table.Size();
                    entry = shard.table.FindOrAppend(NameOf(occurrence));
                    made = shard.table.Size() != before;
                    break;
                }
                case Role::NetOutput:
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
void ShardedLoader::Number() {
    size_t words = (names_ + 63) / 64;
    madeAny_.assign(words, 0);
    wireBase_.resize(words);
    for (const Shard& shard : shards_)
        for (size_t w = 0; w < words; ++w) madeAny_[w] |= shard.made[w];
    for (size_t w = 0; w < words; ++w) {
        wireBase_[w] = wires_;
        wires_ += std::popcount(madeAny_[w]);
    }
    if (ended_) net_.WireCount = wires_;
}

// A shard's new entries get their wires.
void ShardedLoader::Assign(Shard& shard) {
    for (auto [entry, name] : shard.fresh) {
        uint64_t before = madeAny_[name / 64] & ((uint64_t{1} << (name % 64)) - 1);
        shard.wires[static_cast<size_t>(entry)] = wireBase_[name / 64] + std::popcount(before);
    }
}

// A part's names put in place, each gate's wires where the sections left room for them.
void ShardedLoader::Gather(Part& part) {
    size_t cursor[kMostShards] = {};
    int32_t* gateInputs = net_.GateInputs.data() + part.gateInputsAt;
    int32_t* gateOutputs = net_.GateOutputs.data() + part.gateOutputsAt;
    int32_t* outputs = net_.Outputs.data() + part.outputsAt;
    for (size_t i = 0; i < part.shardOf.size(); ++i) {
        uint8_t index = part.shardOf[i];
        int32_t entry = part.entries[index][cursor[index]++];
        Role role = roles_[part.nameBase + i];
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

}  // namespace

size_t LoadSharded(TNet& net, std::unique_ptr<FileBytes> file, const ShardedLoadShape& shape, const SubNetLoader& subNet,
                   PageWarmer* warmer) {
    ShardedLoader loader(net, shape, subNet, warmer);
    return loader.Load(std::move(file));
}
