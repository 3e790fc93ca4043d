#include "tools/export/described_net.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "load/loader.h"
#include "load/scanner.h"
#include "load/wire_names.h"
#include "platform/text_files.h"
#include "tools/common/tool_error.h"

namespace {

struct ScannedFile {
    std::vector<std::string> wireNames;
    std::vector<std::string> gateTypes;
    std::vector<int> gateLines;
    std::vector<int> outputLines;
    bool closed = false;
    int lastLine = 0;
};

// The loader's own reading of sections, kept here only to learn names and lines.
ScannedFile Scan(const std::string& fileName) {
    FileHandle handle(OpenForReading(fileName));
    if (handle.Get() < 0) throw EBadInput(fileName, 0, std::string("cannot open: ") + std::strerror(errno));
    struct stat status {};
    ::fstat(handle.Get(), &status);
    DescriptionLines lines(std::move(handle), DescriptionBlockSize(static_cast<size_t>(status.st_size)));
    enum class Section { Inputs, Gates, InGate, Outputs } section = Section::Inputs;
    ScannedFile scanned;
    WireNameTable names;
    auto append = [&](std::string_view name) {
        names.Append(name);
        scanned.wireNames.emplace_back(name);
    };
    std::string_view line;
    bool more = lines.Next(line);
    int number = 1;
    while (more && lines.Next(line)) {
        ++number;
        std::string_view t = TrimLine(line);
        std::string e = ReadTagName(t);
        if (section == Section::Inputs) {
            if (e == "input")
                append(ReadAttribute(t, "id"));
            else
                section = Section::Gates;
        }
        if (section == Section::Gates) {
            if (e == "gate") {
                scanned.gateTypes.emplace_back(ReadAttribute(t, "type"));
                scanned.gateLines.push_back(number);
                section = Section::InGate;
            } else if (e == "output" || e == "input") {
                section = Section::Outputs;
            }
        }
        if (section == Section::InGate) {
            if (e == "input" || e == "output") {
                std::string_view name = ReadAttribute(t, "id");
                if (names.Find(name) < 0) append(name);
            } else if (e == "/gate") {
                section = Section::Gates;
            }
        }
        if (section == Section::Outputs) {
            if (e == "output") {
                scanned.outputLines.push_back(number);
            } else if (e == "/net") {
                scanned.closed = true;
                break;
            }
        }
    }
    scanned.lastLine = number;
    return scanned;
}

bool IsPrimitive(const std::string& type) { return type == "and" || type == "or" || type == "xor" || type == "not"; }

struct FileKey {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileKey&) const = default;
};

class Describer {
public:
    DescribedDesign Describe(const std::string& fileName) {
        // Sub-network files are checked first, so that a missing one is reported with its gate line.
        std::vector<FileKey> path;
        Check(fileName, path, "", 0);
        DescribedDesign design;
        design.top = std::make_unique<TNet>();
        try {
            LoadNet(*design.top, fileName);
        } catch (const EError& error) {
            throw EBadInput(fileName, 0, error.Message());
        }
        Attach(*design.top, fileName);
        design.files = std::move(files_);
        return design;
    }

private:
    FileKey KeyOf(const std::string& fileName, const std::string& from, int line) {
        struct stat status {};
        if (::stat(fileName.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
            std::string reason = S_ISDIR(status.st_mode) ? "it is a folder" : std::strerror(errno);
            if (from.empty()) throw EBadInput(fileName, 0, "cannot open: " + reason);
            throw EBadInput(from, line, "cannot open sub-network file \"" + fileName + "\": " + reason);
        }
        return {status.st_dev, status.st_ino};
    }

    void Check(const std::string& fileName, std::vector<FileKey>& path, const std::string& from, int line) {
        FileKey key = KeyOf(fileName, from, line);
        if (std::find(path.begin(), path.end(), key) != path.end())
            throw EBadInput(from, line, "sub-network file \"" + fileName + "\" includes itself");
        if (checked_.count(key)) return;
        ScannedFile scanned = Scan(fileName);
        path.push_back(key);
        for (size_t g = 0; g < scanned.gateTypes.size(); ++g)
            if (!IsPrimitive(scanned.gateTypes[g])) Check(scanned.gateTypes[g], path, fileName, scanned.gateLines[g]);
        path.pop_back();
        checked_.emplace(key, std::move(scanned));
    }

    size_t Attach(const TNet& net, const std::string& fileName) {
        FileKey key = KeyOf(fileName, "", 0);
        if (auto known = index_.find(key); known != index_.end()) return known->second;
        const ScannedFile& scanned = checked_.at(key);
        size_t index = files_.size();
        index_.emplace(key, index);
        DescribedFile file;
        file.path = fileName;
        file.moduleName = std::filesystem::path(fileName).stem().string();
        file.net = &net;
        file.wireNames = scanned.wireNames;
        file.gateTypes = scanned.gateTypes;
        file.gateLines = scanned.gateLines;
        file.outputLines = scanned.outputLines;
        file.subFiles.assign(net.Gates.size(), 0);
        if (file.wireNames.size() != net.Values.size() || file.gateTypes.size() != net.Gates.size() ||
            file.outputLines.size() != static_cast<size_t>(net.OutputCount))
            throw EBadInput(fileName, 0, "the loaded net does not match the names read from the file");
        Warnings(file, scanned);
        files_.push_back(std::move(file));
        for (size_t g = 0; g < net.Gates.size(); ++g) {
            const TGate& gate = net.Gates[g];
            if (gate.Kind != gkSubNet) continue;
            size_t sub = Attach(*gate.SubNet, scanned.gateTypes[g]);
            files_[index].subFiles[g] = sub;
        }
        return index;
    }

    static void Warnings(const DescribedFile& file, const ScannedFile& scanned) {
        const TNet& net = *file.net;
        if (!scanned.closed)
            Warn(file.path, scanned.lastLine,
                 "no \"</net>\" after the output lines; gatesim then sets none of this net's wires");
        for (int j = 0; j < net.OutputCount; ++j)
            if (net.Outputs[static_cast<size_t>(j)] < 0)
                Warn(file.path, file.outputLines[static_cast<size_t>(j)], "this output names no wire; it reads as unknown");
        for (size_t g = 0; g < net.Gates.size(); ++g) {
            const TGate& gate = net.Gates[g];
            if (gate.Kind != gkSubNet && gate.OutputCount == 0)
                Warn(file.path, file.gateLines[g], "this gate has no output");
            if (gate.Kind == gkNot && gate.InputCount == 0) Warn(file.path, file.gateLines[g], "this not gate has no input");
        }
    }

    std::map<FileKey, ScannedFile> checked_;
    std::map<FileKey, size_t> index_;
    std::vector<DescribedFile> files_;
};

}  // namespace

DescribedDesign LoadDescribedDesign(const std::string& fileName) {
    Describer describer;
    return describer.Describe(fileName);
}
