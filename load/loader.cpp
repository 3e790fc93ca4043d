#include "load/loader.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "load/description_files.h"
#include "load/description_lines.h"
#include "load/file_blocks.h"
#include "load/line_teller.h"
#include "load/scanner.h"
#include "load/section_walk.h"
#include "load/sharded_load.h"
#include "load/tokens.h"
#include "load/wire_names.h"
#include "sim/page_warmer.h"
#include "sim/system.h"
#include "sim/zeroed_words.h"

namespace {

class Loader {
public:
    Loader(DescriptionFiles& files, LoadObserver* observer) : files_(files), observer_(observer) {}
    void LoadTop(TNet& net, const std::string& fileName);
    void LoadTop(TNet& net, const std::string& fileName, std::string_view bytes);

private:
    struct LoadedNet {
        const TNet* net;
        size_t depth;
        size_t number;
    };

    std::string FullPathOf(const std::string& fileName) { return files_.FullPathOf(fileName); }
    DescriptionFile Open(const std::string& fileName) { return files_.Open(FullPathOf(fileName)); }
    void LoadTop(TNet& net, const std::string& fileName, DescriptionFile file);
    // depth receives the nesting depth of the sub-net: 1 for a net without sub-networks.
    std::unique_ptr<TNet> LoadSubNet(const std::string& fileName, size_t& depth);
    void EnsureStackFor(size_t levels, const std::string& fileName);
    // Both return the nesting depth of the net.
    size_t Parse(TNet& net, DescriptionFile file, const FileRead& read);
    size_t ParseSharded(TNet& net, DescriptionFile file);
    size_t ParseOnOneThread(TNet& net, DescriptionFile file, const FileRead& read);
    template <bool kObserved>
    class LineUses;
    template <bool kObserved>
    size_t ReadLines(TNet& net, DescriptionLines& lines, WireNameTable& names, PageWarmer* warmer,
                     const FileRead& read);

    // Rethrows unless the observer goes on; once it has not, the error passes every outer gate.
    void GoOnWithout(std::string_view name, const EError& error) {
        if (abandoned_ || !observer_->GoOnWithout(name, error)) {
            abandoned_ = true;
            throw;
        }
    }

    DescriptionFiles& files_;
    LoadObserver* observer_;
    bool abandoned_ = false;
    // The files being read, one a level of nesting: a set, for a chain may be nested 100,000 deep.
    std::set<FileIdentity> loading_;
    std::unique_ptr<PageWarmer> warmer_;  // once a file is large
    // The first net loaded from each file; later gates of the same type get a copy of it, which is
    // what reading the file again would give.
    std::map<FileIdentity, LoadedNet> loaded_;
};

// Loading may fill at most half of the stack: settling and compiling the same nesting later take
// about as much again, and a copy of a net loaded before adds its whole depth at once. kRoom is kept
// free besides for the frames below the check: reading a file and the calls into the system.
void Loader::EnsureStackFor(size_t levels, const std::string& fileName) {
    constexpr size_t kRoom = size_t{256} << 10;
    StackUse use = CurrentStackUse();
    size_t perLevel = use.used / std::max<size_t>(loading_.size(), 1);
    if (use.left < kRoom || (use.left - kRoom) / 2 < levels * perLevel || use.left - kRoom < use.used)
        throw EStackOverflow(FullPathOf(fileName));
}

void Loader::LoadTop(TNet& net, const std::string& fileName) { LoadTop(net, fileName, Open(fileName)); }

// A top file in memory is a file of its own, apart from any that files opens.
void Loader::LoadTop(TNet& net, const std::string& fileName, std::string_view bytes) {
    DescriptionFile file;
    file.identity = {UINT64_MAX, 0};
    file.size = bytes.size();
    file.bytes = bytes;
    LoadTop(net, fileName, std::move(file));
}

void Loader::LoadTop(TNet& net, const std::string& fileName, DescriptionFile file) {
    std::string fullPath = observer_ ? FullPathOf(fileName) : std::string();
    FileRead read{fileName, fullPath, 0, false, 0};
    loaded_.emplace(file.identity, LoadedNet{&net, 0, 0});
    if (observer_) observer_->FileEntered(read);
    Parse(net, std::move(file), read);
    if (observer_) observer_->FileLeft(read, net);
}

std::unique_ptr<TNet> Loader::LoadSubNet(const std::string& fileName, size_t& depth) {
    DescriptionFile file = Open(fileName);
    if (loading_.count(file.identity))
        throw ECircularSubNet(FullPathOf(fileName));
    std::string fullPath = observer_ ? FullPathOf(fileName) : std::string();
    FileRead read{fileName, fullPath, loaded_.size(), false, loading_.size()};
    if (auto known = loaded_.find(file.identity); known != loaded_.end()) {
        depth = known->second.depth;
        EnsureStackFor(depth, fileName);
        std::unique_ptr<TNet> copy = known->second.net->Clone();
        if (observer_) {
            read.number = known->second.number;
            read.copied = true;
            observer_->FileEntered(read);
            observer_->FileLeft(read, *copy);
        }
        return copy;
    }
    EnsureStackFor(1, fileName);
    FileIdentity identity = file.identity;
    auto net = std::make_unique<TNet>();
    if (observer_) observer_->FileEntered(read);
    auto& loaded = loaded_.emplace(identity, LoadedNet{net.get(), 0, read.number}).first->second;
    depth = Parse(*net, std::move(file), read);
    loaded.depth = depth;
    if (observer_) observer_->FileLeft(read, *net);
    return net;
}

// Below the bytes per gate, per gate input and per gate output of the densest descriptions measured
// (76, 41 and 74 in the imported ISCAS-85 and EPFL circuits and the benchmark's flat nets), so that
// their arrays never grow; sub-network gates with many outputs (39 bytes an output) grow theirs.
// The bytes per gate output are shared with the estimate of the wire names.
constexpr size_t kFileBytesPerGate = 64;
constexpr size_t kFileBytesPerGateInput = 24;

// Room for the gates of a file of this size as the format's writers lay them out, so that a large
// net is not copied as its arrays grow. Room never written holds no memory, and a file written more
// sparsely costs only address space; one written more densely grows the arrays as usual.
void ReserveFor(TNet& net, size_t fileSize) {
    try {
        ReserveInHugePages(net.Gates, fileSize / kFileBytesPerGate);
        ReserveInHugePages(net.GateInputs, fileSize / kFileBytesPerGateInput);
        ReserveInHugePages(net.GateOutputs, fileSize / kFileBytesPerGateOutput);
    } catch (const std::bad_alloc&) {
        // Only a hint: the arrays grow as they are filled.
    }
}

size_t EstimatedNames(const DescriptionFile& file) {
    if (file.InMemory()) return ExpectedWireNames(file.bytes.substr(0, kWireNamesSample), file.size);
    std::string sample(kWireNamesSample, '\0');
    try {
        sample.resize(file.file->ReadAt(0, sample.data(), kWireNamesSample));
    } catch (const EInOutError&) {
        sample.clear();  // only an estimate: the reading proper meets the fault
    }
    return ExpectedWireNames(sample, file.size);
}

// The pages of the next two steps of gates of an array, asked for every step. The step and the size
// from which a file is warmed were set when the warmer came in, on random1m (89 MB), not swept.
constexpr size_t kWarmStep = size_t{1} << 15;
constexpr size_t kWarmedFileSize = size_t{16} << 20;
// A file this large is read on several threads, as many as there are processors up to a point:
// its tokens and names are shared out, and each thread's work is a batch of thousands of lines.
constexpr size_t kShardedFileSize = size_t{16} << 20;
constexpr size_t kShardedThreads = 8;

template <typename T>
void WarmNext(PageWarmer& warmer, const std::vector<T>& array, size_t elements) {
    size_t from = array.size(), to = std::min(array.capacity(), from + elements);
    if (to > from) warmer.Warm(array.data() + from, (to - from) * sizeof(T));
}

void WarmAhead(PageWarmer& warmer, const TNet& net) {
    WarmNext(warmer, net.Gates, 2 * kWarmStep);
    WarmNext(warmer, net.GateInputs, 4 * kWarmStep);
    WarmNext(warmer, net.GateOutputs, 2 * kWarmStep);
}

size_t Loader::Parse(TNet& net, DescriptionFile file, const FileRead& read) {
    FileIdentity identity = file.identity;
    loading_.insert(identity);
    ReserveFor(net, file.size);
    size_t depth = !observer_ && file.readOnThreads && file.size >= kShardedFileSize && UsableProcessors() > 1
                       ? ParseSharded(net, std::move(file))
                       : ParseOnOneThread(net, std::move(file), read);
    // The arrays keep their spare capacity: it was never written, so it holds no memory of a large
    // net, where fitting them would copy each and hold both copies for a moment.
    loading_.erase(identity);
    return depth;
}

size_t Loader::ParseSharded(TNet& net, DescriptionFile file) {
    if (!warmer_) warmer_ = std::make_unique<PageWarmer>();
    WarmAhead(*warmer_, net);
    ShardedLoadShape shape;
    shape.threads = std::min(UsableProcessors(), kShardedThreads);
    shape.fileBytes = file.size;
    auto subNet = [this](std::string_view type, size_t& depth) { return LoadSubNet(std::string(type), depth); };
    return file.readOnThreads(net, std::move(file.file), shape, subNet, warmer_.get());
}

size_t Loader::ParseOnOneThread(TNet& net, DescriptionFile file, const FileRead& read) {
    WireNameTable names;
    PageWarmer* warmer = nullptr;
    if (file.size >= kWarmedFileSize) {
        names.Reserve(EstimatedNames(file));
        if (!warmer_) warmer_ = std::make_unique<PageWarmer>();
        warmer = warmer_.get();
        // Lookups reach every page of the table within the first few thousand names, so its
        // pages are cleared first, on both threads; the arrays fill in order and can be warmed ahead.
        warmer->WarmTogether(names.SlotData(), names.SlotBytes());
        WarmAhead(*warmer, net);
    } else {
        names.Reserve(ExpectedWireNames({}, file.size));
    }
    DescriptionLines lines = file.InMemory() ? DescriptionLines(file.bytes)
                                             : DescriptionLines(std::move(file.file), DescriptionBlockSize(file.size));
    // An observer hears of every line in turn, so it is told on one thread.
    size_t depth = observer_ ? ReadLines<true>(net, lines, names, warmer, read)
                             : ReadLines<false>(net, lines, names, warmer, read);
    // Every wire name gets a value slot, even when the file never reached its "/net".
    net.Values.assign(static_cast<size_t>(names.Size()), 0);
    return depth;
}

// What each line does to the net, in the single reading. Without an observer every telling is
// compiled away.
template <bool kObserved>
class Loader::LineUses {
public:
    LineUses(Loader& loader, TNet& net, WireNameTable& names, PageWarmer* warmer, LineTeller* tell)
        : loader_(loader), net_(net), names_(names), warmer_(warmer), tell_(tell) {}

    const Token* token = nullptr;  // the line being walked
    size_t depth = 1;              // of the net, its sub-networks below it

    void PrimaryInput() {
        int32_t wire = names_.Append(token->value);
        ++net_.InputCount;
        if (tell_) tell_->Used(LineUse::PrimaryInput, Section::Inputs, wire, true);
    }
    void GateOpened() {
        TGateKind kind = GateKindOf(token->value.text);
        net_.AddGate(kind);
        if (tell_) tell_->Used(LineUse::GateOpened, Section::Gates, -1, false, Gate(), kind);
        if (warmer_ && net_.Gates.size() % kWarmStep == 0) WarmAhead(*warmer_, net_);
        if (kind == gkSubNet) LoadSubNet();
    }
    void GateInput() { GatePin(true); }
    void GateOutput() { GatePin(false); }
    void GateClosed() {
        if (tell_) tell_->Used(LineUse::GateClosed, Section::InGate, -1, false, Gate());
    }
    void NetOutput() {
        int32_t wire = names_.Find(token->value);
        net_.AddOutput(wire);
        if (tell_) tell_->Used(LineUse::NetOutput, Section::Outputs, wire);
    }
    void NetEnded() {
        net_.WireCount = names_.Size();
        if (tell_) tell_->Used(LineUse::NetEnded, Section::Outputs);
    }
    void SectionChanged(Section from, Section to) {
        if (tell_) tell_->SectionChanged(from, to);
    }

private:
    int32_t Gate() const { return static_cast<int32_t>(net_.Gates.size() - 1); }

    void GatePin(bool input) {
        int32_t before = names_.Size();
        int32_t wire = names_.FindOrAppend(token->value);
        if (input)
            net_.AddGateInput(wire);
        else
            net_.AddGateOutput(wire);
        if (tell_)
            tell_->Used(input ? LineUse::GateInput : LineUse::GateOutput, Section::InGate, wire,
                        names_.Size() != before, Gate());
    }

    // At once, before anything else of this file is read. An observer may go on without a file that
    // cannot be opened or that includes itself.
    void LoadSubNet() {
        size_t subDepth = 0;
        std::string type(token->value.text);
        if constexpr (kObserved) {
            try {
                net_.Gates.back().SubNet = loader_.LoadSubNet(type, subDepth);
            } catch (const EFOpenError& error) {
                loader_.GoOnWithout(token->value.text, error);
                net_.Gates.back().SubNet = std::make_unique<TNet>();
            } catch (const ECircularSubNet& error) {
                loader_.GoOnWithout(token->value.text, error);
                net_.Gates.back().SubNet = std::make_unique<TNet>();
            }
        } else {
            net_.Gates.back().SubNet = loader_.LoadSubNet(type, subDepth);
        }
        depth = std::max(depth, subDepth + 1);
    }

    Loader& loader_;
    TNet& net_;
    WireNameTable& names_;
    PageWarmer* warmer_;
    LineTeller* tell_;
};

template <bool kObserved>
size_t Loader::ReadLines(TNet& net, DescriptionLines& lines, WireNameTable& names, PageWarmer* warmer,
                         const FileRead& read) {
    std::optional<LineTeller> teller;
    LineTeller* tell = kObserved ? &teller.emplace(*observer_, read.name) : nullptr;
    LineUses<kObserved> uses(*this, net, names, warmer, tell);
    SectionWalk walk;
    TokenRing tokens(lines);
    int number = 0;
    [[maybe_unused]] size_t lastLength = 0;
    while (tokens.Next(names, uses.token)) {
        ++number;
        if constexpr (kObserved) {
            lastLength = uses.token->line.size();
            // Only an observer reads on after the end, to hear of what is never examined.
            if (walk.AtFirstLine() || walk.Ended()) {
                tell->Unexamined(uses.token->line, number, walk.Current(),
                                 walk.AtFirstLine() ? IgnoredBecause::FirstLine : IgnoredBecause::AfterEnd);
                walk.Line(uses.token->element, uses);
                continue;
            }
            tell->Begin(*uses.token, number);
        }
        walk.Line(uses.token->element, uses);
        if constexpr (kObserved)
            tell->Finish(walk.Current());
        else if (walk.Ended())
            break;
    }
    // Only an observer reads to the end, so only then is a NUL sure to be where the text stopped.
    if constexpr (kObserved) {
        if (lines.EndedAtNul()) {
            if (lines.NulInLastLine())
                observer_->TextEndedAtNul(number, lastLength + 1);
            else
                observer_->TextEndedAtNul(number + 1, 1);
        }
    }
    return uses.depth;
}

}  // namespace

void LoadNet(TNet& net, const std::string& fileName, DescriptionFiles& files, LoadObserver* observer) {
    Loader loader(files, observer);
    loader.LoadTop(net, fileName);
}

void LoadNet(TNet& net, const std::string& name, std::string_view bytes, DescriptionFiles& files,
             LoadObserver* observer) {
    Loader loader(files, observer);
    loader.LoadTop(net, name, bytes);
}
