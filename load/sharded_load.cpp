#include "load/sharded_load.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory_resource>
#include <vector>

#include "load/description_lines.h"
#include "load/scanner.h"
#include "load/section_walk.h"
#include "load/sharded_names.h"
#include "load/stretch_reader.h"
#include "load/tokens.h"
#include "load/wire_names.h"
#include "sim/crew.h"
#include "sim/huge_page_arena.h"
#include "sim/page_warmer.h"
#include "sim/zeroed_words.h"

namespace {

// The load's arrays are filled in fresh memory, where a fault costs about as much for a huge page
// as for a small one: the arrays a stretch fills are given room for a stretch as the format's
// writers lay one out, so that they never grow by copies into fresh pages. About 17 bytes a line
// in random1m, 40% of the lines naming no wire.
constexpr size_t kBytesPerLine = 12, kBytesPerName = 20;

class ShardedLoader {
public:
    ShardedLoader(TNet& net, const ShardedLoadShape& shape, const SubNetLoader& subNet, PageWarmer* warmer)
        : net_(net), subNet_(subNet), warmer_(warmer), arena_(shape.stretchBytes >= kHugePage),
          crew_(std::clamp<size_t>(shape.threads, 1, kMostShards)),
          stretchBytes_(std::max<size_t>(shape.stretchBytes, 1)), fileBytes_(shape.fileBytes),
          names_(std::clamp<size_t>(shape.threads, 1, kMostShards), &arena_) {
        size_t threads = names_.Shards();
        parts_.reserve(threads);
        nextParts_.reserve(threads);
        for (size_t i = 0; i < threads; ++i) {
            parts_.emplace_back(&arena_);
            nextParts_.emplace_back(&arena_);
        }
        size_t partBytes = stretchBytes_ / parts_.size() + 1;
        size_t bucketNames = partBytes / kBytesPerName / threads * 3 / 2 + 1;
        for (Part& part : parts_) ReserveFor(part, partBytes, bucketNames);
        for (Part& part : nextParts_) ReserveFor(part, partBytes, bucketNames);
    }

    size_t Load(std::unique_ptr<FileBytes> file);

private:
    // Apart, so that one thread's appending never stalls another's on a shared cache line.
    struct alignas(128) Part {
        explicit Part(std::pmr::memory_resource* memory)
            : lines(memory), subNetTypes(memory), names(memory) {}
        const char* begin = nullptr;
        const char* end = nullptr;
        std::pmr::vector<uint8_t> lines;  // per line: its element, and a gate's kind above it
        std::pmr::vector<std::string_view> subNetTypes;  // of its gate lines naming a file, in order
        PartNames names;
        size_t gateInputsAt = 0, gateOutputsAt = 0, outputsAt = 0;
    };

    void ReserveFor(Part& part, size_t partBytes, size_t bucketNames);
    void SizeFor(std::string_view firstBytes);
    static void Split(std::vector<Part>& parts, std::string_view text);
    template <typename Own>
    void TokenizeAndRead(std::vector<Part>* parts, bool read, Own&& own);
    void Stretch(bool tokenizeNext, bool readNext);
    void Tokenize(Part& part);
    class LineUses;
    void Sections();
    void Gather(Part& part);
    void WarmAhead(size_t gatesBefore, size_t inputsBefore, size_t outputsBefore);

    TNet& net_;
    const SubNetLoader& subNet_;
    PageWarmer* warmer_;
    // What the stretches fill over again: from here, it takes a few huge pages' faults.
    HugePageArena arena_;
    std::vector<Part> parts_;  // of the stretch being loaded
    std::vector<Part> nextParts_;  // of the next one, tokenized meanwhile
    Crew crew_;
    size_t stretchBytes_;
    uint64_t fileBytes_;

    StretchReader* stretches_ = nullptr;  // while loading
    SectionWalk walk_;
    size_t depth_ = 1;
    ShardedNames names_;
    PartNames* stretchNames_[kMostShards] = {};  // of parts_, in order
};

void ShardedLoader::ReserveFor(Part& part, size_t partBytes, size_t bucketNames) {
    part.lines.reserve(partBytes / kBytesPerLine);
    names_.Reserve(part.names, partBytes / kBytesPerName, bucketNames);
}

// The tables, their wires and the net's values sized once for the names the file's first bytes
// promise, and the values' pages made present beside the load: they are written only at its end.
void ShardedLoader::SizeFor(std::string_view firstBytes) {
    size_t names = ExpectedWireNames(firstBytes, fileBytes_);
    names_.Reserve(names);
    try {
        ReserveInHugePages(net_.Values, names + names / 8);
        if (warmer_) warmer_->Warm(net_.Values.data(), net_.Values.capacity() * sizeof(TWireValue));
    } catch (const std::bad_alloc&) {
        // Only a hint: the values are had at the end all the same.
    }
}

// A stretch is loaded while the next one is tokenized and the one after it read: the walk of the
// sections, on this thread alone, runs beside the other threads' work. Once the net has ended,
// nothing after it counts: an error in reading on is no error of the load.
size_t ShardedLoader::Load(std::unique_ptr<FileBytes> file) {
    auto sizeFor = [this](std::string_view firstBytes) { SizeFor(firstBytes); };
    StretchReader stretches(*file, stretchBytes_, parts_.size(), crew_, sizeFor);
    stretches_ = &stretches;
    stretches.ReadNow();
    std::string_view text;
    bool aimed = false;
    bool loading = stretches.Take(text, aimed);
    if (loading) {
        Split(parts_, text);
        TokenizeAndRead(&parts_, aimed, [] {});
    }
    while (loading) {
        bool haveNext = false, readAfter = false;
        std::exception_ptr readError;
        if (aimed) {
            try {
                haveNext = stretches.Take(text, readAfter);
                if (haveNext) Split(nextParts_, text);
            } catch (...) {
                readError = std::current_exception();
            }
        }
        Stretch(haveNext, readAfter);
        if (walk_.Ended()) break;
        if (readError) std::rethrow_exception(readError);
        loading = haveNext;
        aimed = readAfter;
        std::swap(parts_, nextParts_);
    }
    // Every wire name gets a value slot, even when the file never reached its "/net".
    net_.Values.assign(static_cast<size_t>(names_.Wires()), 0);
    return depth_;
}

// The parts of a stretch start at lines, each about as long.
void ShardedLoader::Split(std::vector<Part>& parts, std::string_view lines) {
    const char* text = lines.data();
    size_t size = lines.size();
    size_t count = parts.size();
    size_t begin = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t end = i + 1 == count ? size : LineStartFrom(text, std::max(begin, size / count * (i + 1)), size);
        parts[i].begin = text + begin;
        parts[i].end = text + end;
        begin = end;
    }
}

// The crew tokenizes the parts, when given, and reads the aimed bytes, when read, while this
// thread runs own.
template <typename Own>
void ShardedLoader::TokenizeAndRead(std::vector<Part>* parts, bool read, Own&& own) {
    size_t count = parts ? parts->size() : 0, reads = read ? stretches_->Pieces() : 0;
    crew_.RunBeside(
        count + reads, [&](size_t i) { i < count ? Tokenize((*parts)[i]) : stretches_->ReadPiece(i - count); }, own);
}

void ShardedLoader::Stretch(bool tokenizeNext, bool readNext) {
    std::span<PartNames* const> names(stretchNames_, parts_.size());
    for (size_t i = 0; i < parts_.size(); ++i) stretchNames_[i] = &parts_[i].names;
    TokenizeAndRead(tokenizeNext ? &nextParts_ : nullptr, readNext, [this] { Sections(); });
    crew_.Run(names_.Shards(), [&](size_t i) { names_.Resolve(i, names); });
    names_.Number();
    if (walk_.Ended()) net_.WireCount = names_.Wires();
    crew_.Run(names_.Shards(), [this](size_t i) { names_.Assign(i); });
    crew_.Run(parts_.size(), [this](size_t i) { Gather(parts_[i]); });
}

void ShardedLoader::Tokenize(Part& part) {
    part.lines.clear();
    part.subNetTypes.clear();
    names_.Clear(part.names);
    uint64_t shards = names_.Shards();
    const char* data = part.begin;
    size_t size = static_cast<size_t>(part.end - part.begin);
    Token token;
    for (size_t pos = 0; pos < size;) {
        token.Read(NextWholeLine(data, size, pos));
        uint8_t code = static_cast<uint8_t>(token.element);
        if (token.element == Element::Gate) {
            TGateKind kind = GateKindOf(token.value.text);
            code |= static_cast<uint8_t>(kind << 3);
            if (kind == gkSubNet) part.subNetTypes.push_back(token.value.text);
        } else if (token.NamesWire()) {
            ShardedNames::Add(part.names, token.value, shards);
        }
        part.lines.push_back(code);
    }
}

// What each line does to the net, in the reading on several threads: the gates are made in file
// order, with their sub-networks, their pins and the net's outputs given room that Gather fills,
// and each name learns what it is for.
class ShardedLoader::LineUses {
public:
    LineUses(ShardedLoader& loader, Part& part) : loader_(loader), net_(loader.net_), part_(part) {}

    uint8_t code = 0;  // of the line being walked
    Role role = Role::None;

    void PrimaryInput() {
        role = Role::PrimaryInput;
        ++net_.InputCount;
    }
    void GateOpened() {
        TGate& gate = net_.AddGate(static_cast<TGateKind>(code >> 3));
        if (gate.Kind == gkSubNet) {
            size_t subDepth = 0;
            gate.SubNet = loader_.subNet_(part_.subNetTypes[subNets_], subDepth);
            loader_.depth_ = std::max(loader_.depth_, subDepth + 1);
        }
    }
    void GateInput() {
        role = Role::GateInput;
        net_.AddGateInput(-1);
    }
    void GateOutput() {
        role = Role::GateOutput;
        net_.AddGateOutput(-1);
    }
    void GateClosed() {}
    void NetOutput() {
        role = Role::NetOutput;
        net_.AddOutput(-1);
    }
    void NetEnded() {}
    void SectionChanged(Section, Section) {}

    // Every gate line named its sub-network's type when it was tokenized, walked or not.
    void LineDone() {
        if (static_cast<Element>(code & 7) == Element::Gate && static_cast<TGateKind>(code >> 3) == gkSubNet)
            ++subNets_;
    }

private:
    ShardedLoader& loader_;
    TNet& net_;
    Part& part_;
    size_t subNets_ = 0;
};

// The sections walked as the single reading walks them, line by line.
void ShardedLoader::Sections() {
    names_.Begin(std::span<PartNames* const>(stretchNames_, parts_.size()));
    size_t gatesBefore = net_.Gates.size(), inputsBefore = net_.GateInputs.size(), outputsBefore = net_.GateOutputs.size();
    Role* roles = names_.Roles();
    // Kept here while the stretch is walked: the walk writes its state at every gate, and as a
    // member it would share a cache line with what the tokenizing threads read.
    SectionWalk walk = walk_;
    for (Part& part : parts_) {
        part.gateInputsAt = net_.GateInputs.size();
        part.gateOutputsAt = net_.GateOutputs.size();
        part.outputsAt = net_.Outputs.size();
        LineUses uses(*this, part);
        for (uint8_t code : part.lines) {
            if (walk.Ended()) break;
            auto element = static_cast<Element>(code & 7);
            uses.code = code;
            uses.role = Role::None;
            walk.Line(element, uses);
            uses.LineDone();
            if (element == Element::Input || element == Element::Output) *roles++ = uses.role;
        }
    }
    walk_ = walk;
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

// A part's names put in place, each gate's wires where the sections left room for them.
void ShardedLoader::Gather(Part& part) {
    names_.Gather(part.names, net_.GateInputs.data() + part.gateInputsAt, net_.GateOutputs.data() + part.gateOutputsAt,
                  net_.Outputs.data() + part.outputsAt);
}

}  // namespace

size_t LoadSharded(TNet& net, std::unique_ptr<FileBytes> file, const ShardedLoadShape& shape, const SubNetLoader& subNet,
                   PageWarmer* warmer) {
    ShardedLoader loader(net, shape, subNet, warmer);
    return loader.Load(std::move(file));
}
