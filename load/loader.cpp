#include "load/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>
#include <vector>

#include "load/scanner.h"
#include "load/wire_names.h"
#include "platform/text_files.h"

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
    std::unique_ptr<TNet> LoadSubNet(const std::string& fileName);
    void Parse(TNet& net, OpenedFile file);

    std::vector<FileId> loading_;
    // The first net loaded from each file; later gates of the same type get a copy of it, which is
    // what reading the file again would give.
    std::map<FileId, const TNet*> loaded_;
};

std::unique_ptr<TNet> Loader::LoadSubNet(const std::string& fileName) {
    OpenedFile file = OpenDescription(fileName);
    if (std::find(loading_.begin(), loading_.end(), file.id) != loading_.end())
        throw ECircularSubNet(FullPathOf(fileName));
    if (auto known = loaded_.find(file.id); known != loaded_.end()) return known->second->Clone();
    FileId id = file.id;
    auto net = std::make_unique<TNet>();
    Parse(*net, std::move(file));
    loaded_.emplace(id, net.get());
    return net;
}

void Loader::Parse(TNet& net, OpenedFile file) {
    loading_.push_back(file.id);
    DescriptionLines lines(std::move(file.handle), DescriptionBlockSize(file.size));
    WireNameTable names;
    Section section = Section::Inputs;
    std::string_view line;

    // The first line is never examined.
    bool more = lines.Next(line);
    while (more && lines.Next(line)) {
        std::string_view t = TrimLine(line);
        // A line that ends a section goes on to the tests of the section it opens.
        if (section == Section::Inputs) {
            if (TagNameIs(t, "input")) {
                names.Append(ReadAttribute(t, "id"));
                ++net.InputCount;
            } else {
                section = Section::Gates;
            }
        }
        if (section == Section::Gates) {
            if (TagNameIs(t, "gate")) {
                std::string_view type = ReadAttribute(t, "type");
                TGateKind kind = KindOf(type);
                net.AddGate(kind);
                if (kind == gkSubNet) net.Gates.back().SubNet = LoadSubNet(std::string(type));
                section = Section::InGate;
            } else if (TagNameIs(t, "output") || TagNameIs(t, "input")) {
                section = Section::Outputs;
            }
        }
        if (section == Section::InGate) {
            bool isInput = TagNameIs(t, "input");
            if (isInput || TagNameIs(t, "output")) {
                std::string_view name = ReadAttribute(t, "id");
                int32_t wire = names.Find(name);
                if (wire < 0) wire = names.Append(name);
                if (isInput)
                    net.AddGateInput(wire);
                else
                    net.AddGateOutput(wire);
            } else if (TagNameIs(t, "/gate")) {
                section = Section::Gates;
            }
        }
        if (section == Section::Outputs) {
            if (TagNameIs(t, "output")) {
                net.AddOutput(names.Find(ReadAttribute(t, "id")));
            } else if (TagNameIs(t, "/net")) {
                net.WireCount = names.Size();
                break;
            }
        }
    }
    // Every wire name gets a value slot, even when the file never reached its "/net".
    net.Values.assign(static_cast<size_t>(names.Size()), 0);
    net.Gates.shrink_to_fit();
    net.GateInputs.shrink_to_fit();
    net.GateOutputs.shrink_to_fit();
    net.Outputs.shrink_to_fit();
    loading_.pop_back();
}

}  // namespace

void LoadNet(TNet& net, const std::string& fileName) {
    Loader loader;
    loader.LoadTop(net, fileName);
}
