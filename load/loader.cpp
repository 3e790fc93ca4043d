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
#include "load/line_teller.h"
#include "load/scanner.h"
#include "load/sharded_load.h"
#include "load/tokens.h"
#include "load/wire_names.h"
#include "platform/text_files.h"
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

// The format's one reading. Without an observer every telling below is compiled away.
template <bool kObserved>
size_t Loader::ReadLines(TNet& net, DescriptionLines& lines, WireNameTable& names, PageWarmer* warmer,
                         const FileRead& read) {
    size_t depth = 1;
    std::optional<LineTeller> teller;
    LineTeller* tell = kObserved ? &teller.emplace(*observer_, read.name) : nullptr;

    Section section = Section::Inputs;
    auto enter = [&](Section next) {
        if (tell) tell->SectionChanged(section, next);
        section = next;
    };
    // The first line is never examined.
    std::string_view first;
    bool more = lines.Next(first);
    int number = 1;
    [[maybe_unused]] size_t lastLength = first.size();
    if (more && tell) tell->Unexamined(first, number, section, IgnoredBecause::FirstLine);
    TokenRing tokens(lines);
    const Token* token = nullptr;
    bool ended = false;
    while (more && tokens.Next(names, token)) {
        Element element = token->element;
        ++number;
        if constexpr (kObserved) lastLength = token->line.size();
        // Only an observer reads on after the end, to hear of what is never examined.
        if (kObserved && ended) {
            tell->Unexamined(token->line, number, section, IgnoredBecause::AfterEnd);
            continue;
        }
        if (tell) tell->Begin(*token, number);
        // A line that ends a section goes on to the tests of the section it opens.
        if (section == Section::Inputs) {
            if (element == Element::Input) {
                int32_t wire = names.Append(token->value);
                ++net.InputCount;
                if (tell) tell->Used(LineUse::PrimaryInput, section, wire, true);
            } else {
                enter(Section::Gates);
            }
        }
        if (section == Section::Gates) {
            if (element == Element::Gate) {
                TGateKind kind = GateKindOf(token->value.text);
                net.AddGate(kind);
                if (tell) tell->Used(LineUse::GateOpened, section, -1, false, static_cast<int32_t>(net.Gates.size() - 1), kind);
                if (warmer && net.Gates.size() % kWarmStep == 0) WarmAhead(*warmer, net);
                if (kind == gkSubNet) {
                    size_t subDepth = 0;
                    if constexpr (kObserved) {
                        try {
                            net.Gates.back().SubNet = LoadSubNet(std::string(token->value.text), subDepth);
                        } catch (const EFOpenError& error) {
                            GoOnWithout(token->value.text, error);
                            net.Gates.back().SubNet = std::make_unique<TNet>();
                        } catch (const ECircularSubNet& error) {
                            GoOnWithout(token->value.text, error);
                            net.Gates.back().SubNet = std::make_unique<TNet>();
                        }
                    } else {
                        net.Gates.back().SubNet = LoadSubNet(std::string(token->value.text), subDepth);
                    }
                    depth = std::max(depth, subDepth + 1);
                }
                enter(Section::InGate);
            } else if (element == Element::Output || element == Element::Input) {
                enter(Section::Outputs);
            }
        }
        if (section == Section::InGate) {
            if (token->NamesWire()) {
                int32_t before = names.Size();
                int32_t wire = names.FindOrAppend(token->value);
                if (element == Element::Input)
                    net.AddGateInput(wire);
                else
                    net.AddGateOutput(wire);
                if (tell)
                    tell->Used(element == Element::Input ? LineUse::GateInput : LineUse::GateOutput, section, wire,
                               names.Size() != before, static_cast<int32_t>(net.Gates.size() - 1));
            } else if (element == Element::EndGate) {
                if (tell) tell->Used(LineUse::GateClosed, section, -1, false, static_cast<int32_t>(net.Gates.size() - 1));
                enter(Section::Gates);
            }
        }
        if (section == Section::Outputs) {
            if (element == Element::Output) {
                int32_t wire = names.Find(token->value);
                net.AddOutput(wire);
                if (tell) tell->Used(LineUse::NetOutput, section, wire);
            } else if (element == Element::EndNet) {
                net.WireCount = names.Size();
                ended = true;
                if (!tell) break;
                tell->Used(LineUse::NetEnded, section);
                continue;
            }
        }
        if (tell) tell->Finish(section);
    }
    // Only an observer reads to the end, so only then is a NUL sure to be where the text stopped.
    if constexpr (kObserved) {
        if (lines.EndedAtNul()) {
            int read = more ? number : 0;
            if (lines.NulInLastLine())
                observer_->TextEndedAtNul(read, lastLength + 1);
            else
                observer_->TextEndedAtNul(read + 1, 1);
        }
    }
    return depth;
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
