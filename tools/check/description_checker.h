// The observer behind CheckDescription and what it keeps of each file, shared by the files of its
// families of checks: lines as they are read (line_checks.cpp), the sections and the end of a
// file (section_checks.cpp), and its gates and wires once its net is loaded (wire_checks.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "load/description_files.h"
#include "load/load_observer.h"
#include "sim/zeroed_words.h"
#include "tools/check/description_check.h"
#include "tools/check/net_analysis.h"
#include "tools/check/text.h"

namespace description_check {

// Comment lines and processing instructions are what writers put between elements on purpose.
bool IsComment(std::string_view text);
// The line as a reader of the message would name it.
std::string LineKind(const LineRead& line);
// What a net that never reached an honoured "</net>" does: its wires are never set.
std::string NoResetConsequence(const TNet& net);
// Whether evaluation sets the net's wires: an honoured "</net>" gave it its wire count.
inline bool NetResets(const TNet& net) { return static_cast<size_t>(net.WireCount) == net.Values.size() && net.WireCount > 0; }

// Names, stored end to end: a large net has a million of them.
class NameStore {
public:
    void Add(std::string_view name) {
        offsets_.push_back(text_.size());
        text_.append(name);
    }
    std::string_view operator[](size_t i) const {
        size_t end = i + 1 < offsets_.size() ? offsets_[i + 1] : text_.size();
        return std::string_view(text_).substr(offsets_[i], end - offsets_[i]);
    }
    size_t Size() const { return offsets_.size(); }
    // Filled in order, as the loader fills its own arrays: a fault per 2 MiB, not per page.
    void Reserve(size_t names, size_t bytes) {
        ReserveInHugePages(offsets_, names);
        ReserveInHugePages(text_, bytes);
    }

private:
    std::string text_;
    std::vector<size_t> offsets_;
};

struct Mark {
    int line = 0;
    uint32_t column = 0;
    Mark() = default;
    Mark(int atLine, size_t atColumn) : line(atLine), column(static_cast<uint32_t>(atColumn)) {}
};

// What one description file told, kept until its net is analysed.
struct FileFacts {
    size_t index = 0;  // in the run's file table
    size_t number = 0;
    bool reported = true;
    const TNet* net = nullptr;
    std::string name;
    std::string typeName;  // a sub-network file: the type that reached it, from the top file's folder

    NameStore wireNames;     // as first spelled
    std::vector<Mark> wireLine;  // where each name was first read
    std::vector<Mark> gates;
    std::vector<size_t> subFile;  // by gate: the file of a sub-network gate that loaded, or kNoFile
    std::vector<Mark> outputs;
    std::unordered_map<size_t, std::string> unmatchedOutputs;  // by output: the name that matched no wire
    std::unordered_map<std::string, int32_t> primaryInputs;    // by folded name
    std::vector<bool> caseTold;
    bool capitalsSpelled = false;  // some wire was first spelled with a capital

    struct Change {
        Section from, to;
        Mark at;
        Element kind;
        std::string what;
    };
    // Only the changes that can go wrong are kept: the end of the input section and the opening of
    // the output section happen once each; the section at the end tells of a gate block left open.
    std::optional<Change> inputsEnded, outputsOpened;
    Section lastSection = Section::Inputs;
    struct Skipped {
        Mark at;
        Section section;
        Element kind;
        int32_t gate;
        bool told = false;  // a note of the section-ended finding points at it already
    };
    std::vector<Skipped> skipped;  // known elements the loader ignored where they stood
    int lastLine = 0;
    Mark end;  // the honoured "</net>"
    std::vector<Mark> afterEnd;  // lines after it that are neither empty nor comments
    int netPushedDown = 0;       // the line of a "<net>" that ended the input section, below the first
    int lastInputLine = 0;       // of the primary inputs
    int lastEndGateLine = 0;
    Mark nul;  // the NUL that ended the text, line 0 for none

    // Room for a file of this size, so that a large file's lists are not copied as they grow:
    // room never written costs no memory. Well above the densest files written (a gate or a
    // name per 40 bytes and more).
    void Reserve(uintmax_t fileSize) {
        constexpr uintmax_t kBytesPerGate = 32, kBytesPerName = 32, kBytesPerNameByte = 4;
        if (fileSize == static_cast<uintmax_t>(-1)) return;
        // Filled in order, as the loader fills its own arrays: a fault per 2 MiB, not per page.
        ReserveInHugePages(gates, static_cast<size_t>(fileSize / kBytesPerGate));
        ReserveInHugePages(subFile, static_cast<size_t>(fileSize / kBytesPerGate));
        ReserveInHugePages(wireLine, static_cast<size_t>(fileSize / kBytesPerName));
        wireNames.Reserve(static_cast<size_t>(fileSize / kBytesPerName), static_cast<size_t>(fileSize / kBytesPerNameByte));
    }  // the lines of the output section are told with the line that opened it
};

// Notes that list places stop here, with one more saying how many were left out.
constexpr size_t kListedPlaces = 5;

// The lines an early output section cut off (section_checks.cpp).
struct LinesCutOff;

class Checker : public LoadObserver {
public:
    Checker(std::vector<CheckedFile>& files, const std::function<bool(const std::string&)>& enabled, FindingSink& sink,
            std::string shownFolder)
        : files_(files), enabled_(enabled), sink_(sink), shownFolder_(std::move(shownFolder)) {}

    DescriptionCheck Run(const std::string& fileName, const std::string& shownName, DescriptionFiles& files);

    void FileEntered(const FileRead& file) override;
    void FileLeft(const FileRead& file, const TNet& net) override;
    void SectionChanged(Section from, Section to, const LineRead& cause) override;
    void Line(const LineRead& line) override;
    bool GoOnWithout(std::string_view name, const EError& error) override;
    void TextEndedAtNul(int line, size_t column) override { Current().nul = Mark(line, column); }

private:
    FileFacts& Current() { return *facts_[reading_.back()]; }
    void Report(FileFacts& facts, Finding finding) {
        if (facts.reported && enabled_(finding.check)) sink_.Add(std::move(finding));
    }
    Finding Make(const FileFacts& facts, const std::string& check, Mark at, size_t length, std::string message) const;
    Place At(const FileFacts& facts, Mark at, size_t length = 0) const { return {facts.index, at.line, at.column, length}; }

    void CheckFirstLine(FileFacts& facts, const LineRead& line);
    void CheckUnknownElement(FileFacts& facts, const LineRead& line);
    void CheckAttribute(FileFacts& facts, const LineRead& line);
    void NoteWire(FileFacts& facts, const LineRead& line);
    // A pending gate type, once its file opened (error is nullptr) or failed to.
    void ResolveType(const EError* error);

    void CheckSections(FileFacts& facts);
    Finding SectionEnded(FileFacts& facts, const FileFacts::Change* early, const FileFacts::Change& outputsOpened,
                         const LinesCutOff& cut, bool cascade, std::vector<Note>& cures);
    void NoteCutOff(FileFacts& facts, const LinesCutOff& cut, Finding& finding);
    void CheckEnd(FileFacts& facts);
    void CheckNul(FileFacts& facts);
    void CheckGates(FileFacts& facts);
    // The checks of a file's loaded net, in the order of their findings.
    void CheckWires(FileFacts& facts);
    void CheckDrivers(FileFacts& facts, const std::vector<int32_t>& outputOf);
    void CheckOwnInputs(FileFacts& facts);
    void CheckOutputNames(FileFacts& facts);
    void CheckCycles(FileFacts& facts, const std::vector<int32_t>& outputOf);
    void CheckPasses(FileFacts& facts);

    std::vector<CheckedFile>& files_;
    // Description files of files_ by full path, up to indexedFiles_: a chain of sub-network files
    // may be 100,000 long.
    std::unordered_map<std::string, size_t> fileIndex_;
    size_t indexedFiles_ = 0;
    const std::function<bool(const std::string&)>& enabled_;
    FindingSink& sink_;
    std::string shownFolder_;
    std::vector<std::unique_ptr<FileFacts>> facts_;  // by the loader's file number
    std::vector<size_t> reading_;                     // file numbers, innermost last
    std::string shownTop_;
    NetAnalysis analysis_;
    bool unreadable_ = false;

    // The gate line of a sub-network gate, until its file is entered or fails.
    struct PendingType {
        bool pending = false;
        size_t file = 0;
        Mark at;
        size_t typeColumn = 0;
        std::string type;
    } pending_;
};

}  // namespace description_check
