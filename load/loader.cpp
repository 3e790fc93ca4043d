#include "load/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "load/scanner.h"
#include "load/tokens.h"
#include "load/wire_names.h"
#include "platform/page_warmer.h"
#include "platform/stack_guard.h"
#include "platform/text_files.h"
#include "platform/zeroed_words.h"

std::string FullPathOf(const std::string& fileName) {
    if (!fileName.empty() && fileName[0] == '/') return fileName;
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return fileName;
        buffer.resize(buffer.size() * 2);
    }
    std::string path(buffer.data());
    if (path.empty() || path.back() != '/') path += '/';
    return path + fileName;
}

namespace {

// Files are told apart by device and inode, so other spellings of a name and links are one file.
struct FileId {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileId&) const = default;
};

struct OpenedFile {
    FileHandle handle;
    FileId id;
    size_t size;
};

OpenedFile OpenDescription(const std::string& fileName) {
    FileHandle handle(OpenForReading(fileName));
    if (handle.Get() < 0) throw EFOpenError(FullPathOf(fileName), errno);
    struct stat status {};
    if (::fstat(handle.Get(), &status) != 0) throw EFOpenError(FullPathOf(fileName), errno);
    if (S_ISDIR(status.st_mode)) throw EFOpenError(FullPathOf(fileName), EISDIR);
    return {std::move(handle), {status.st_dev, status.st_ino}, static_cast<size_t>(status.st_size)};
}

TGateKind KindOf(std::string_view type) {
    if (type == "and") return gkAnd;
    if (type == "or") return gkOr;
    if (type == "xor") return gkXor;
    if (type == "not") return gkNot;
    return gkSubNet;
}

enum class Section { Inputs, Gates, InGate, Outputs };

class Loader {
public:
    void LoadTop(TNet& net, const std::string& fileName) { Parse(net, OpenDescription(fileName)); }

private:
    struct LoadedNet {
        const TNet* net;
        size_t depth;
    };

    // depth receives the nesting depth of the sub-net: 1 for a net without sub-networks.
    std::unique_ptr<TNet> LoadSubNet(const std::string& fileName, size_t& depth);
    void EnsureStackFor(size_t levels, const std::string& fileName) const;
    // Returns the nesting depth of the net.
    size_t Parse(TNet& net, OpenedFile file);

    std::vector<FileId> loading_;
    std::unique_ptr<PageWarmer> warmer_;  // once a file is large
    // The first net loaded from each file; later gates of the same type get a copy of it, which is
    // what reading the file again would give.
    std::map<FileId, LoadedNet> loaded_;
};

// Loading may fill at most half of the stack: settling and compiling the same nesting later take
// about as much again, and a copy of a net loaded before adds its whole depth at once.
void Loader::EnsureStackFor(size_t levels, const std::string& fileName) const {
    constexpr size_t kRoom = size_t{256} << 10;
    StackUse use = CurrentStackUse();
    size_t perLevel = use.used / std::max<size_t>(loading_.size(), 1);
    if (use.left < kRoom || (use.left - kRoom) / 2 < levels * perLevel || use.left - kRoom < use.used)
        throw EStackOverflow(FullPathOf(fileName));
}

std::unique_ptr<TNet> Loader::LoadSubNet(const std::string& fileName, size_t& depth) {
    OpenedFile file = OpenDescription(fileName);
    if (std::find(loading_.begin(), loading_.end(), file.id) != loading_.end())
        throw ECircularSubNet(FullPathOf(fileName));
    if (auto known = loaded_.find(file.id); known != loaded_.end()) {
        depth = known->second.depth;
        EnsureStackFor(depth, fileName);
        return known->second.net->Clone();
    }
    EnsureStackFor(1, fileName);
    FileId id = file.id;
    auto net = std::make_unique<TNet>();
    depth = Parse(*net, std::move(file));
    loaded_.emplace(id, LoadedNet{net.get(), depth});
    return net;
}

// Room for the gates of a file of this size as the format's writers lay them out, so that a large
// net is not copied as its arrays grow. Room never written holds no memory, and a file written more
// sparsely costs only address space; one written more densely grows the arrays as usual.
void ReserveFor(TNet& net, size_t fileSize) {
    try {
        net.Gates.reserve(fileSize / 64);
        net.GateInputs.reserve(fileSize / 24);
        net.GateOutputs.reserve(fileSize / 64);
        AdviseHugePages(net.Gates.data(), net.Gates.capacity() * sizeof(TGate));
        AdviseHugePages(net.GateInputs.data(), net.GateInputs.capacity() * sizeof(int32_t));
        AdviseHugePages(net.GateOutputs.data(), net.GateOutputs.capacity() * sizeof(int32_t));
    } catch (const std::bad_alloc&) {
        // Only a hint: the arrays grow as they are filled.
    }
}

// The pages of the next two steps of gates of an array, asked for every step.
constexpr size_t kWarmStep = size_t{1} << 15;
constexpr size_t kWarmedFileSize = size_t{16} << 20;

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

size_t Loader::Parse(TNet& net, OpenedFile file) {
    size_t depth = 1;
    loading_.push_back(file.id);
    ReserveFor(net, file.size);
    PageWarmer* warmer = nullptr;
    if (file.size >= kWarmedFileSize) {
        if (!warmer_) warmer_ = std::make_unique<PageWarmer>();
        warmer = warmer_.get();
        WarmAhead(*warmer, net);
    }
    DescriptionLines lines(std::move(file.handle), DescriptionBlockSize(file.size));
    WireNameTable names;
    // Fewer names than the densest files hold: the table is read at random, so all of it is memory.
    names.Reserve(file.size / 256);
    Section section = Section::Inputs;

    // The first line is never examined.
    std::string_view first;
    bool more = lines.Next(first);
    TokenRing tokens(lines);
    const Token* token = nullptr;
    while (more && tokens.Next(names, token)) {
        Element element = token->element;
        // A line that ends a section goes on to the tests of the section it opens.
        if (section == Section::Inputs) {
            if (element == Element::Input) {
                names.Append(token->value);
                ++net.InputCount;
            } else {
                section = Section::Gates;
            }
        }
        if (section == Section::Gates) {
            if (element == Element::Gate) {
                TGateKind kind = KindOf(token->value.text);
                net.AddGate(kind);
                if (warmer && net.Gates.size() % kWarmStep == 0) WarmAhead(*warmer, net);
                if (kind == gkSubNet) {
                    size_t subDepth = 0;
                    net.Gates.back().SubNet = LoadSubNet(std::string(token->value.text), subDepth);
                    depth = std::max(depth, subDepth + 1);
                }
                section = Section::InGate;
            } else if (element == Element::Output || element == Element::Input) {
                section = Section::Outputs;
            }
        }
        if (section == Section::InGate) {
            if (element == Element::Input) {
                net.AddGateInput(names.FindOrAppend(token->value));
            } else if (element == Element::Output) {
                net.AddGateOutput(names.FindOrAppend(token->value));
            } else if (element == Element::EndGate) {
                section = Section::Gates;
            }
        }
        if (section == Section::Outputs) {
            if (element == Element::Output) {
                net.AddOutput(names.Find(token->value));
            } else if (element == Element::EndNet) {
                net.WireCount = names.Size();
                break;
            }
        }
    }
    // Every wire name gets a value slot, even when the file never reached its "/net".
    net.Values.assign(static_cast<size_t>(names.Size()), 0);
    // The arrays keep their spare capacity: it was never written, so it holds no memory of a large
    // net, where fitting them would copy each and hold both copies for a moment.
    loading_.pop_back();
    return depth;
}

}  // namespace

void LoadNet(TNet& net, const std::string& fileName) {
    Loader loader;
    loader.LoadTop(net, fileName);
}
