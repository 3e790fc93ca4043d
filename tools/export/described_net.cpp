/*
 * Loads a net and records beside it what the loaded net drops: names, gate types and source
 * positions. The loader calls back into the observer while it reads, and a stack of open files
 * says which record each reported line belongs to. Records are found by the loader's file number,
 * so new files must arrive numbered in the order they are added. Once loading succeeds, the
 * records are checked for doubtful lines and moved into the design. A load error is turned into
 * one that names the innermost open file and its latest gate line.
 */
#include "tools/export/described_net.h"

#include <cstring>
#include <filesystem>
#include <optional>

#include "load/loader.h"
#include "platform/system_files.h"
#include "tools/common/tool_error.h"

namespace {

// Collects, file by file, what the loader reports as it reads.
class Describer : public LoadObserver {
public:
    // Sub-network files are named from shownFolder, where the user is, in messages and in the design.
    Describer(std::string shownTop, std::string shownFolder)
        : shownTop_(std::move(shownTop)), shownFolder_(std::move(shownFolder)) {}

    DescribedDesign Describe(const std::string& fileName, DescriptionFiles& files) {
        DescribedDesign design;
        design.top = std::make_unique<TNet>();
        try {
            LoadNet(*design.top, fileName, files, this);
        } catch (const EError& error) {
            throw Located(error, shownTop_);
        }
        // Warnings wait until the whole load has succeeded, so a failing load gives its error
        // alone. They read files_, so they must come before the move below.
        for (size_t f = 0; f < files_.size(); ++f) Warnings(files_[f], ends_[f]);
        design.files = std::move(files_);
        return design;
    }

    // The including file has already reported the gate line that names this file, so its last
    // subFiles entry is the one to fill in.
    void FileEntered(const FileRead& file) override {
        if (!reading_.empty()) {
            DescribedFile& including = files_[reading_.back()];
            including.subFiles.back() = file.number;
        }
        // A copied file is pushed too, because FileLeft pops in either case. It gets no new
        // record: its number refers to an earlier one, so two gates naming the same file can both
        // hold, say, 1.
        reading_.push_back(file.number);
        if (file.copied) return;
        DescribedFile described;
        described.path = reading_.size() == 1 ? shownTop_ : Shown(std::string(file.name));
        described.moduleName = std::filesystem::path(described.path).stem().string();
        files_.push_back(std::move(described));
        ends_.push_back({});
    }

    void FileLeft(const FileRead& file, const TNet& net) override {
        reading_.pop_back();
        if (file.copied) return;
        DescribedFile& described = files_[file.number];
        described.net = &net;
        // Later code indexes these lists by the net's wire, gate and output numbers without
        // checking bounds, so the sizes must agree here.
        if (described.wireNames.size() != net.Values.size() || described.gateTypes.size() != net.Gates.size() ||
            described.outputLines.size() != static_cast<size_t>(net.OutputCount))
            throw EBadInput(described.path, 0, "the loaded net does not match the names read from the file");
    }

    void Line(const LineRead& line) override {
        size_t number = reading_.back();
        DescribedFile& file = files_[number];
        End& end = ends_[number];
        if (line.ignored != IgnoredBecause::AfterEnd) end.lastLine = line.number;
        // A line can name a new wire and also open a gate or be an output, so this stands apart
        // from the switch.
        if (line.newWire) {
            file.wireNames.emplace_back(line.value);
            file.wireLines.push_back(line.number);
            file.wireColumns.push_back(line.valueColumn);
        }
        switch (line.use) {
            case LineUse::GateOpened:
                file.gateTypes.emplace_back(line.value);
                file.gateLines.push_back(line.number);
                file.gateColumns.push_back(line.column);
                // A placeholder that keeps subFiles in step with the gates. FileEntered overwrites
                // it for a sub-network; for other gates the 0 means nothing.
                file.subFiles.push_back(0);
                break;
            case LineUse::NetOutput:
                file.outputLines.push_back(line.number);
                file.outputColumns.push_back(line.column);
                file.outputNames.emplace_back(line.value);
                break;
            case LineUse::NetEnded: end.closed = true; break;
            default: break;
        }
    }

private:
    struct End {
        bool closed = false;
        int lastLine = 0;
    };

    // A sub-network file that fails is reported at the gate line that names it.
    EBadInput Located(const EError& error, const std::string& topName) const {
        const auto* openError = dynamic_cast<const EFOpenError*>(&error);
        std::string reason = openError ? std::strerror(openError->SystemError()) : error.Message();
        // With no file entered, it is the top file itself that could not be opened.
        if (reading_.empty()) return EBadInput(topName, 0, "cannot open: " + reason);
        // A file that cannot be opened was never entered, so the innermost open file is the one
        // that names it, at its last gate line.
        const DescribedFile& file = files_[reading_.back()];
        int line = file.gateLines.empty() ? 0 : file.gateLines.back();
        std::string type = file.gateTypes.empty() ? "" : file.gateTypes.back();
        if (openError) return EBadInput(file.path, line, "cannot open sub-network file \"" + type + "\": " + reason);
        if (dynamic_cast<const ECircularSubNet*>(&error))
            return EBadInput(file.path, line, "sub-network file \"" + type + "\" includes itself");
        return EBadInput(file.path, line, error.Message());
    }

    static void Warnings(const DescribedFile& file, const End& end) {
        const TNet& net = *file.net;
        if (!end.closed)
            Warn(file.path, end.lastLine,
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

    std::string Shown(const std::string& name) const {
        // "designs" and "adder.net" give "designs/adder.net". The root folder already ends in a
        // slash and gets no second one.
        if (shownFolder_.empty() || name.empty() || name.front() == '/') return name;
        return shownFolder_ + (shownFolder_.back() == '/' ? "" : "/") + name;
    }

    std::string shownTop_;
    std::string shownFolder_;
    std::vector<DescribedFile> files_;  // by the loader's file number
    std::vector<End> ends_;
    std::vector<size_t> reading_;       // the files being read, innermost last
};

}  // namespace

DescribedDesign LoadDescribedDesign(const std::string& fileName) {
    std::filesystem::path path(fileName);
    std::string folder = path.has_parent_path() ? path.parent_path().string() : "";
    Describer describer(fileName, folder);
    if (folder.empty()) {
        SystemFiles files;
        return describer.Describe(fileName, files);
    }
    std::string base;
    if (int error = FolderOfFile(fileName, base)) throw EBadInput(fileName, 0, std::string("cannot open: ") + std::strerror(error));
    // The folder is now the base for names, so the top file is passed by its bare name; with the
    // folder it would be applied twice.
    SystemFiles files(base);
    return describer.Describe(path.filename().string(), files);
}
