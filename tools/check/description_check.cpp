#include "tools/check/description_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>

#include "load/loader.h"
#include "platform/file_system.h"
#include "platform/text_files.h"
#include "platform/zeroed_words.h"
#include "tools/check/net_analysis.h"
#include "tools/common/tool_error.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = Lower(c);
    return lowered;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Whether a name holds a letter from A to Z, eight bytes at a time: it is asked of every name a
// line gives.
bool HasCapital(std::string_view name) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, name.data() + i, 8);
        // Bytes below 0x80 that are at least 'A' and at most 'Z' set their high bit in both sums.
        uint64_t low = word & ~kHigh;
        uint64_t atLeastA = low + kOnes * (0x80 - 'A');
        uint64_t aboveZ = low + kOnes * (0x80 - 'Z' - 1);
        if (atLeastA & ~aboveZ & ~word & kHigh) return true;
    }
    for (; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') return true;
    return false;
}

// Comment lines and processing instructions are what writers put between elements on purpose.
bool IsComment(std::string_view text) { return text.size() >= 2 && text[0] == '<' && (text[1] == '!' || text[1] == '?'); }

// The line as a reader of the message would name it.
std::string LineKind(const LineRead& line) {
    if (line.text.empty()) return "empty line";
    if (IsComment(line.text)) return "comment line";
    switch (line.kind) {
        case Element::Input: return "input line";
        case Element::Output: return "output line";
        case Element::Gate: return "gate line";
        case Element::EndGate: return "</gate> line";
        case Element::EndNet: return "</net> line";
        case Element::Other: break;
    }
    return "line";
}

const char* KindName(TGateKind kind) {
    switch (kind) {
        case gkNot: return "not";
        case gkAnd: return "and";
        case gkOr: return "or";
        case gkXor: return "xor";
        case gkSubNet: return "sub-network";
    }
    return "?";
}

std::string Plural(size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Ordinal(size_t n) {
    const char* suffix = "th";
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

size_t EditDistance(const std::string& a, const std::string& b, size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        size_t best = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
            diagonal = up;
            best = std::min(best, row[j]);
        }
        if (best > limit) return limit + 1;
    }
    return row[b.size()];
}

// Common gate names that the format does not have, and what does their work.
const std::map<std::string, std::string>& ForeignGates() {
    static const std::map<std::string, std::string> gates = {
        {"nand", "an and gate whose output feeds a not gate"},
        {"nor", "an or gate whose output feeds a not gate"},
        {"xnor", "an xor gate whose output feeds a not gate"},
        {"nxor", "an xor gate whose output feeds a not gate"},
        {"buf", "an and gate with one input"},
        {"buff", "an and gate with one input"},
        {"buffer", "an and gate with one input"},
        {"inv", "a not gate"},
        {"inverter", "a not gate"},
    };
    return gates;
}

// A primitive's name in another spelling ("AND", "Not"), or "".
std::string PrimitiveSpelledOtherwise(std::string_view type) {
    std::string lowered = Lowered(type);
    if (lowered != type && (lowered == "and" || lowered == "or" || lowered == "xor" || lowered == "not")) return lowered;
    return "";
}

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
    void Reserve(size_t names, size_t bytes) {
        offsets_.reserve(names);
        text_.reserve(bytes);
    }
    void AdviseHugePages() const {
        ::AdviseHugePages(offsets_.data(), offsets_.capacity() * sizeof(size_t));
        ::AdviseHugePages(text_.data(), text_.capacity());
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

// What stands after the NUL that ended a file's text, read from the file's bytes, since the loader
// never reads past it. Lines end as the loader's do: at CR, LF or CR LF.
struct AfterNul {
    bool read = false;
    std::string rest;      // of the NUL's line
    size_t lines = 0;      // after the NUL's line; a line end at the very end adds none
    Mark netEnd;           // the first "</net>" after the NUL, line 0 for none
};

AfterNul ReadAfterNul(const std::string& path, Mark nul) {
    AfterNul after;
    std::string bytes;
    try {
        FileHandle file(OpenForReading(path));
        if (file.Get() < 0) return after;
        constexpr size_t kChunk = size_t{1} << 20;
        for (size_t got = kChunk; got == kChunk;) {
            size_t at = bytes.size();
            bytes.resize(at + kChunk);
            got = ReadFullyAt(file, at, bytes.data() + at, kChunk);
            bytes.resize(at + got);
        }
    } catch (const EError&) {
        return after;
    }
    size_t pos = bytes.find('\0');
    if (pos == std::string::npos) return after;
    after.read = true;
    ++pos;
    int line = nul.line;
    size_t lineStart = pos, column = nul.column + 1;
    for (;;) {
        size_t stop = bytes.find_first_of("\r\n", pos);
        size_t end = stop == std::string::npos ? bytes.size() : stop;
        std::string_view text(bytes.data() + lineStart, end - lineStart);
        if (line == nul.line) after.rest = text;
        if (after.netEnd.line == 0) {
            std::string lower(text);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (size_t found = lower.find("</net>"); found != std::string::npos) after.netEnd = Mark(line, column + found);
        }
        if (stop == std::string::npos) break;
        pos = stop + 1;
        if (bytes[stop] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
        if (pos == bytes.size()) break;
        ++line;
        ++after.lines;
        lineStart = pos;
        column = 1;
    }
    return after;
}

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
        gates.reserve(static_cast<size_t>(fileSize / kBytesPerGate));
        subFile.reserve(static_cast<size_t>(fileSize / kBytesPerGate));
        wireLine.reserve(static_cast<size_t>(fileSize / kBytesPerName));
        wireNames.Reserve(static_cast<size_t>(fileSize / kBytesPerName), static_cast<size_t>(fileSize / kBytesPerNameByte));
        // Filled in order, as the loader fills its own arrays: a fault per 2 MiB, not per page.
        AdviseHugePages(gates.data(), gates.capacity() * sizeof(Mark));
        AdviseHugePages(subFile.data(), subFile.capacity() * sizeof(size_t));
        AdviseHugePages(wireLine.data(), wireLine.capacity() * sizeof(Mark));
        wireNames.AdviseHugePages();
    }  // the lines of the output section are told with the line that opened it
};

// Notes that list places stop here, with one more saying how many were left out.
constexpr size_t kListedPlaces = 5;

class Checker : public LoadObserver {
public:
    Checker(std::vector<CheckedFile>& files, const std::function<bool(const std::string&)>& enabled, FindingSink& sink,
            std::string shownFolder)
        : files_(files), enabled_(enabled), sink_(sink), shownFolder_(std::move(shownFolder)) {}

    DescriptionCheck Run(const std::string& fileName, const std::string& shownName);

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
    void ResolveType(bool opened, const EError* error);

    void CheckSections(FileFacts& facts);
    void CheckEnd(FileFacts& facts);
    void CheckNul(FileFacts& facts);
    void CheckGates(FileFacts& facts);
    void CheckWires(FileFacts& facts);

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

Finding Checker::Make(const FileFacts& facts, const std::string& check, Mark at, size_t length, std::string message) const {
    Finding finding;
    const CheckInfo* info = FindCheck(check);
    finding.severity = info ? info->severity : Severity::Warning;
    finding.check = check;
    finding.place = At(facts, at, length);
    finding.message = std::move(message);
    return finding;
}

DescriptionCheck Checker::Run(const std::string& fileName, const std::string& shownName) {
    DescriptionCheck result;
    shownTop_ = shownName;
    result.top = std::make_unique<TNet>();
    try {
        LoadNet(*result.top, fileName, this);
    } catch (const EFOpenError& error) {
        if (!reading_.empty()) throw;
        Finding finding;
        finding.severity = Severity::Error;
        finding.check = "subnet-file";
        files_.push_back({shownName, error.Message(), false, std::nullopt});
        finding.place = {files_.size() - 1, 0, 0, 0};
        finding.message = std::string("cannot open: ") + std::strerror(error.SystemError());
        sink_.Add(std::move(finding));
        result.top.reset();
        result.unreadable = true;
        return result;
    }
    result.unreadable = unreadable_;
    if (!facts_.empty())
        for (int32_t w = 0; w < result.top->InputCount; ++w) result.inputNames.emplace_back(facts_[0]->wireNames[static_cast<size_t>(w)]);
    return result;
}

void Checker::FileEntered(const FileRead& file) {
    if (pending_.pending) ResolveType(true, nullptr);
    if (!reading_.empty()) Current().subFile.back() = file.number;
    reading_.push_back(file.number);
    if (file.copied) return;
    auto facts = std::make_unique<FileFacts>();
    facts->number = file.number;
    // Sub-network types resolve against the description's folder; shown from where the user is.
    std::string shown = file.depth == 0 ? shownTop_ : std::string(file.name);
    if (file.depth > 0 && !shownFolder_.empty() && !shown.empty() && shown[0] != '/') shown = shownFolder_ + "/" + shown;
    facts->name = shown;
    if (file.depth > 0) facts->typeName = std::string(file.name);
    std::string fullPath(file.fullPath);
    std::error_code sizeError;
    // Files of an earlier operand, or of this one, are reported once, at their first index.
    for (; indexedFiles_ < files_.size(); ++indexedFiles_)
        if (!files_[indexedFiles_].vectors) fileIndex_.emplace(files_[indexedFiles_].fullPath, indexedFiles_);
    if (auto known = fileIndex_.find(fullPath); known != fileIndex_.end()) {
        facts->index = known->second;
        facts->reported = false;
    } else {
        files_.push_back({shown, fullPath, false, std::nullopt});
        facts->index = files_.size() - 1;
    }
    facts->Reserve(std::filesystem::file_size(fullPath, sizeError));
    if (facts_.size() <= file.number) facts_.resize(file.number + 1);
    facts_[file.number] = std::move(facts);
}

void Checker::FileLeft(const FileRead& file, const TNet& net) {
    reading_.pop_back();
    if (file.copied) return;
    FileFacts& facts = *facts_[file.number];
    facts.net = &net;
    CheckSections(facts);
    CheckNul(facts);
    CheckEnd(facts);
    CheckGates(facts);
    CheckWires(facts);
    // The per-line facts are done with; what is kept serves the gates that include this file.
    facts.wireLine = {};
    facts.skipped = {};
    facts.afterEnd = {};
    facts.caseTold = {};
    facts.primaryInputs = {};
}

void Checker::SectionChanged(Section from, Section to, const LineRead& cause) {
    FileFacts& facts = Current();
    facts.lastSection = to;
    if (from == Section::Inputs) facts.inputsEnded = FileFacts::Change{from, to, {cause.number, cause.column}, cause.kind, LineKind(cause)};
    if (to == Section::Outputs) facts.outputsOpened = FileFacts::Change{from, to, {cause.number, cause.column}, cause.kind, LineKind(cause)};
}

void Checker::Line(const LineRead& line) {
    if (pending_.pending) ResolveType(true, nullptr);
    FileFacts& facts = Current();
    if (line.ignored != IgnoredBecause::AfterEnd) facts.lastLine = line.number;
    Mark at{line.number, line.column};
    switch (line.ignored) {
        case IgnoredBecause::FirstLine: CheckFirstLine(facts, line); return;
        case IgnoredBecause::AfterEnd:
            if (!line.text.empty() && !IsComment(line.text)) facts.afterEnd.push_back(at);
            return;
        case IgnoredBecause::UnknownElement: CheckUnknownElement(facts, line); return;
        case IgnoredBecause::WrongSection:
            facts.skipped.push_back({at, line.section, line.kind, static_cast<int32_t>(facts.gates.size()) - 1});
            return;
        case IgnoredBecause::NotIgnored: break;
    }
    CheckAttribute(facts, line);
    switch (line.use) {
        case LineUse::GateOpened:
            facts.gates.push_back(at);
            facts.subFile.push_back(NetAnalysis::kNoFile);
            if (line.gateKind == gkSubNet) pending_ = {true, facts.number, at, line.valueColumn, std::string(line.value)};
            break;
        case LineUse::NetOutput:
            facts.outputs.push_back(at);
            if (line.wire < 0) facts.unmatchedOutputs.emplace(facts.outputs.size() - 1, std::string(line.value));
            NoteWire(facts, line);
            break;
        case LineUse::PrimaryInput:
            facts.lastInputLine = line.number;
            NoteWire(facts, line);
            break;
        case LineUse::GateInput:
        case LineUse::GateOutput: NoteWire(facts, line); break;
        case LineUse::NetEnded: facts.end = at; break;
        case LineUse::GateClosed: facts.lastEndGateLine = line.number; break;
        default: break;
    }
}

void Checker::NoteWire(FileFacts& facts, const LineRead& line) {
    if (line.wire < 0) return;
    size_t wire = static_cast<size_t>(line.wire);
    if (line.newWire) {
        facts.capitalsSpelled = facts.capitalsSpelled || HasCapital(line.value);
        facts.wireNames.Add(line.value);
        facts.wireLine.push_back({line.number, line.valueColumn});
        if (line.use == LineUse::PrimaryInput) {
            auto [known, added] = facts.primaryInputs.emplace(Lowered(line.value), line.wire);
            if (!added) {
                Finding finding = Make(facts, "duplicate-input", {line.number, line.valueColumn}, line.value.size(),
                                       "a second primary input " + Quoted(line.value) +
                                           ": it is a wire of its own, and gates that name it read this one");
                finding.notes.push_back({At(facts, facts.wireLine[static_cast<size_t>(known->second)]),
                                         "the earlier input " + Quoted(facts.wireNames[static_cast<size_t>(known->second)]) +
                                             ", read by no gate after this line"});
                known->second = line.wire;
                Report(facts, std::move(finding));
            }
        }
        return;
    }
    // Both spellings found under one name: they can differ only where one has a capital, and
    // most files have none, which saves fetching the first spelling of each wire named again.
    bool capital = HasCapital(line.value);
    if (!capital && !facts.capitalsSpelled) return;
    if (wire >= facts.wireNames.Size()) return;
    if (facts.caseTold.size() < facts.wireNames.Size()) facts.caseTold.resize(facts.wireNames.Size());
    if (facts.caseTold[wire]) return;
    std::string_view first = facts.wireNames[wire];
    // Found under one name, so of one length: only the letters' case can differ.
    bool same = true;
    for (size_t i = 0; i < first.size() && same; ++i) same = first[i] == line.value[i];
    if (same) return;
    facts.caseTold[wire] = true;
    Finding finding = Make(facts, "name-case", {line.number, line.valueColumn}, line.value.size(),
                           Quoted(line.value) + " and " + Quoted(first) +
                               " are one wire: wire names are matched without regard to letter case");
    finding.notes.push_back({At(facts, facts.wireLine[wire]), "first named " + Quoted(first) + " here"});
    Report(facts, std::move(finding));
}

void Checker::CheckFirstLine(FileFacts& facts, const LineRead& line) {
    Element kind = ClassifyElement(line.text);
    if (kind != Element::Input && kind != Element::Gate && kind != Element::Output) return;
    const char* what = kind == Element::Input ? "input" : kind == Element::Gate ? "gate" : "output";
    Report(facts, Make(facts, "first-line", {line.number, line.column}, line.text.size(),
                       std::string("the first line is never read, so this ") + what +
                           " line is skipped; the description starts on the second line"));
}

// Whether the section a line stands in reads an element of that name: only such an element is
// worth suggesting, since elsewhere the corrected line would be skipped as well.
bool SectionReads(Section section, const std::string& element) {
    switch (section) {
        case Section::Inputs: return element == "input" || element == "gate" || element == "output";
        // An input line there opens the output section, which skips it.
        case Section::Gates: return element == "gate" || element == "output";
        case Section::InGate: return element == "input" || element == "output" || element == "/gate";
        case Section::Outputs: return element == "output" || element == "/net";
    }
    return false;
}

// Where an element the section skips is read instead, for a line that misspells it there.
std::string WhereRead(Section section, const std::string& element) {
    if (element == "input")
        return section == Section::Gates ? "an input line here opens the output section, which skips it: the net's "
                                           "inputs go before its first gate line"
                                         : "the net's inputs go before its first gate line";
    if (element == "gate")
        return section == Section::InGate ? "a gate line inside an open gate block is skipped: close the block above "
                                            "with '</gate>' first"
                                          : "gate blocks go before the net's output lines";
    if (element == "/gate") return "'</gate>' closes a gate block, and none is open here";
    return "'</net>' is read only after the net's output lines";
}

void Checker::CheckUnknownElement(FileFacts& facts, const LineRead& line) {
    if (line.text.empty() || IsComment(line.text)) return;
    // The element as written, from the second character to a space or ">".
    std::string_view written = RawTagName(line.text);
    // "<net>" pushed off the first line ends the input section: section-ended tells that whole story.
    bool endedInputs = line.section == Section::Inputs || (facts.inputsEnded && facts.inputsEnded->at.line == line.number);
    if (Lowered(written) == "net" && endedInputs) {
        facts.netPushedDown = line.number;
        return;
    }
    static const std::vector<std::string> kKnown = {"input", "output", "gate", "/gate", "/net"};
    // The line that ends the input section is told after the change, in the gate section; spelled
    // right, it would have been read by the input section.
    bool endsInputs = facts.inputsEnded && facts.inputsEnded->at.line == line.number;
    Section readBy = endsInputs ? Section::Inputs : line.section;
    Mark at{line.number, line.column + 1};
    std::string message = "unknown element " + Quoted("<" + std::string(written)) + ": the line is skipped";
    Finding finding;
    for (const std::string& known : kKnown) {
        std::string lowered = Lowered(written);
        if (lowered.size() > known.size() && lowered.compare(0, known.size(), known) == 0) {
            char next = written[known.size()];
            if (next == '\t' || next == '/') {
                std::string why = next == '\t' ? "a tab after '<" + known + "' does not end the element name"
                                               : "'/' right after '<" + known + "' is part of the element name";
                finding = Make(facts, "unknown-element", {line.number, line.column + 1 + known.size()}, 1,
                               why + ", so the line is not read as '<" + known + ">': it is skipped");
                if (SectionReads(readBy, known))
                    finding.fixIts.push_back({At(facts, {line.number, line.column + 1 + known.size()}, next == '\t' ? 1 : 0), " "});
                else
                    finding.notes.push_back({At(facts, at), "read as '<" + known + ">' it would be skipped as well: " +
                                                                WhereRead(readBy, known)});
                Report(facts, std::move(finding));
                return;
            }
        }
    }
    // Between gate blocks a line of another element is ignored and changes nothing: one that names
    // no wire and no type groups the blocks (<gates>, <group name='g'>) rather than misspells one.
    std::string lowered = Lowered(line.text);
    if (line.section == Section::Gates && !endsInputs && lowered.find("id=") == std::string::npos &&
        lowered.find("type=") == std::string::npos) {
        Report(facts, Make(facts, "grouping-line", at, written.size(),
                           Quoted("<" + std::string(written)) + " between gate blocks is ignored, and changes nothing"));
        return;
    }
    // The nearest element of all: one the section skips is no fix, and a further one read here
    // would rarely be what was meant.
    std::string nearest = NearestName(std::string(written), kKnown);
    bool read = !nearest.empty() && SectionReads(readBy, nearest);
    finding = Make(facts, "unknown-element", at, written.size(), read ? message + "; did you mean '<" + nearest + ">'?" : message);
    if (read) finding.fixIts.push_back({At(facts, at, written.size()), nearest});
    if (!read && !nearest.empty())
        finding.notes.push_back({At(facts, at), "if it is meant as '<" + nearest + ">', it would be skipped here as well: " +
                                                    WhereRead(readBy, nearest)});
    Report(facts, std::move(finding));
}

// An attribute found where it stands as a name of its own, its value between apostrophes: what
// nearly every line holds, told apart before any message is made.
bool WellWritten(const LineRead& line) {
    if (line.attributeColumn == 0) return false;
    std::string_view text = line.text;
    size_t at = line.attributeColumn - line.column;
    if (at > 0 && text[at - 1] != ' ') return false;
    size_t quote = at + line.attribute.size() + 1;
    size_t closing = quote + 1 + line.value.size();
    return quote < text.size() && text[quote] == '\'' && closing < text.size();
}

void Checker::CheckAttribute(FileFacts& facts, const LineRead& line) {
    if (line.attribute.empty() || WellWritten(line)) return;
    std::string_view text = line.text;
    std::string name(line.attribute);
    const char* what = name == "id" ? "name" : "type";
    std::string kind = LineKind(line);
    size_t offset = line.column;  // of text in the line
    auto shownValue = [&]() { return line.value.empty() ? std::string("empty") : Quoted(line.value); };
    if (line.attributeColumn == 0) {
        std::string lowered = Lowered(text);
        size_t other = lowered.find(name + "=");
        if (other != std::string::npos) {
            Finding finding = Make(facts, "attribute-case", {line.number, offset + other}, name.size(),
                                   "attribute " + Quoted(text.substr(other, name.size())) + " is not " + Quoted(name) +
                                       ": attribute names are matched exactly, so the " + what + " read is " + shownValue());
            finding.fixIts.push_back({At(facts, {line.number, offset + other}, name.size()), name});
            Report(facts, std::move(finding));
        } else {
            Report(facts, Make(facts, "missing-attribute", {line.number, line.column}, text.size(),
                               "this " + kind + " has no " + name + "=; the " + what + " is read from column " +
                                   std::to_string(line.valueColumn) + " instead: " + shownValue()));
        }
        return;
    }
    size_t at = line.attributeColumn - offset;
    if (at > 0) {
        char before = text[at - 1];
        if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '-' || before == ':' || before == '.') {
            size_t start = at;
            while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '<') --start;
            Finding finding = Make(facts, "attribute-inside", {line.number, line.attributeColumn}, name.size() + 1,
                                   Quoted(name + "=") + " is found inside " + Quoted(text.substr(start, at - start + name.size() + 1)) +
                                       ": the " + what + " read is " + shownValue());
            size_t later = text.find(" " + name + "=", at);
            if (later != std::string_view::npos)
                finding.notes.push_back({At(facts, {line.number, offset + later + 1}), "this " + name + "= is never read"});
            Report(facts, std::move(finding));
            return;
        }
    }
    size_t quote = at + name.size() + 1;  // in text
    Mark quoteAt{line.number, offset + quote};
    if (quote >= text.size()) {
        Report(facts, Make(facts, "attribute-quote", {line.number, line.attributeColumn}, name.size() + 1,
                           "no value after " + Quoted(name + "=") + ": the " + what + " read is empty"));
        return;
    }
    char opening = text[quote];
    size_t valueEnd = quote + 1 + line.value.size();  // in text: the closing apostrophe, or the end
    if (opening == '"') {
        Finding finding = Make(facts, "attribute-quote", quoteAt, 1,
                               "a value in double quotes: the first is skipped as the opening quote, and the value "
                               "runs to the next apostrophe, so the " + std::string(what) + " read is " + shownValue());
        // Without a closing double quote, apostrophes would leave the value running to the line's end;
        // with an apostrophe inside, they would close it there, as it closes now.
        size_t closing = text.find('"', quote + 1);
        if (closing != std::string_view::npos && text.substr(quote + 1, closing - quote - 1).find('\'') == std::string_view::npos) {
            finding.fixIts.push_back({At(facts, quoteAt, 1), "'"});
            finding.fixIts.push_back({At(facts, {line.number, offset + closing}, 1), "'"});
        }
        Report(facts, std::move(finding));
        return;
    }
    if (opening != '\'') {
        Finding finding;
        if (opening == ' ' && line.value.empty()) {
            finding = Make(facts, "attribute-quote", quoteAt, 1,
                           "a space after " + Quoted(name + "=") + " is taken as the opening quote, so the " + what +
                               " read is empty");
            // Once the space is gone, the apostrophe after it opens the value and a later one closes it; an
            // empty value between them would read as it does now.
            size_t closing = text.find('\'', quote + 2);
            if (quote + 1 < text.size() && text[quote + 1] == '\'' && closing != std::string_view::npos && closing > quote + 2)
                finding.fixIts.push_back({At(facts, quoteAt, 1), ""});
        } else {
            finding = Make(facts, "attribute-quote", quoteAt, 1,
                           "no opening apostrophe: " + Quoted(std::string(1, opening)) +
                               " is skipped as if it were one, so the " + what + " read is " + shownValue());
            // An apostrophe put in front closes nothing when none ends the value.
            if (valueEnd < text.size()) finding.fixIts.push_back({At(facts, quoteAt), "'"});
        }
        Report(facts, std::move(finding));
        return;
    }
    if (valueEnd >= text.size()) {
        Finding finding = Make(facts, "attribute-quote", quoteAt, 1,
                               "no closing apostrophe: the value runs to the end of the line, so the " + std::string(what) +
                                   " read is " + shownValue());
        // The apostrophe goes before the element's closing ">" or "/>".
        size_t insert = text.size();
        if (insert > quote + 1 && text[insert - 1] == '>') --insert;
        if (insert > quote + 1 && text[insert - 1] == '/') --insert;
        while (insert > quote + 1 && text[insert - 1] == ' ') --insert;
        finding.fixIts.push_back({At(facts, {line.number, offset + insert}), "'"});
        Report(facts, std::move(finding));
    }
}

void Checker::ResolveType(bool opened, const EError* error) {
    pending_.pending = false;
    FileFacts& facts = *facts_[pending_.file];
    std::string lookAlike = PrimitiveSpelledOtherwise(pending_.type);
    auto foreign = ForeignGates().find(Lowered(pending_.type));
    Mark typeAt{pending_.at.line, pending_.typeColumn};
    size_t typeLength = pending_.type.size();
    if (opened) {
        if (!lookAlike.empty()) {
            Finding finding = Make(facts, "gate-type", typeAt, typeLength,
                                   "type " + Quoted(pending_.type) + " names a sub-network file, not " +
                                       (lookAlike == "and" || lookAlike == "or" || lookAlike == "xor" ? "an " : "a ") +
                                       lookAlike + " gate: gate kinds are matched exactly, in lower case");
            finding.fixIts.push_back({At(facts, typeAt, typeLength), lookAlike});
            Report(facts, std::move(finding));
        } else if (foreign != ForeignGates().end()) {
            Report(facts, Make(facts, "gate-type", typeAt, typeLength,
                               "type " + Quoted(pending_.type) + " names a sub-network file: there is no " +
                                   foreign->first + " gate kind; " + foreign->second + " does its work"));
        }
        return;
    }
    const auto* openError = dynamic_cast<const EFOpenError*>(error);
    Finding finding;
    if (openError) {
        unreadable_ = true;
        std::filesystem::path type(pending_.type);
        std::string tried = shownFolder_.empty() || type.is_absolute() ? pending_.type : shownFolder_ + "/" + pending_.type;
        bool nested = !facts.typeName.empty();
        finding = Make(facts, "subnet-file", typeAt, typeLength,
                       "cannot open sub-network file " + Quoted(pending_.type) +
                           (nested || tried != pending_.type ? ", looked up as " + Quoted(tried) : std::string()) + ": " +
                           std::strerror(openError->SystemError()));
        // The student's reading: a name beside the file that names it. The loader's: beside the top file.
        std::filesystem::path beside = std::filesystem::path(facts.typeName).parent_path();
        if (nested && !type.is_absolute() && !pending_.type.empty())
            finding.notes.push_back({At(facts, typeAt), "types are looked up in the folder of the description opened first, " +
                                                             Quoted(shownTop_) + ", not beside the file that names them"});
        std::error_code error;
        if (nested && !type.is_absolute() && !pending_.type.empty() && !beside.empty() &&
            std::filesystem::is_regular_file(beside / type, error)) {
            std::string reaching = (beside / type).generic_string();
            std::string shownBeside = shownFolder_.empty() ? reaching : shownFolder_ + "/" + reaching;
            finding.notes.push_back({At(facts, typeAt), Quoted(shownBeside) + " is beside this file: type=" + Quoted(reaching) +
                                                             " reaches it, but " + Quoted(facts.name) +
                                                             " can then not be opened on its own from its folder"});
            finding.fixIts.push_back({At(facts, typeAt, typeLength), reaching});
        }
        if (!lookAlike.empty()) {
            finding.notes.push_back({At(facts, typeAt), "gate kinds are matched exactly, in lower case: did you mean " +
                                                             Quoted(lookAlike) + "?"});
            finding.fixIts.push_back({At(facts, typeAt, typeLength), lookAlike});
        } else if (foreign != ForeignGates().end()) {
            finding.notes.push_back({At(facts, typeAt), "there is no " + foreign->first + " gate kind; " + foreign->second +
                                                             " does its work"});
        }
    } else {
        finding = Make(facts, "subnet-includes-itself", typeAt, typeLength,
                       "sub-network file " + Quoted(pending_.type) + " includes itself: loading it would never end");
        // The gates through which the file was reached, innermost first.
        for (size_t r = reading_.size() - 1; r-- > 0;) {
            const FileFacts* outer = facts_[reading_[r]].get();
            if (outer && !outer->gates.empty()) finding.notes.push_back({At(*outer, outer->gates.back()), "included from here"});
        }
    }
    Report(facts, std::move(finding));
}

bool Checker::GoOnWithout(std::string_view /*name*/, const EError& error) {
    if (pending_.pending) ResolveType(false, &error);
    return true;
}

// What a section that ended early did to the lines after it, told at the line that ended it.
void Checker::CheckSections(FileFacts& facts) {
    const FileFacts::Change* early = nullptr;    // the input section ended by a line of no use there
    const FileFacts::Change* outputs = facts.outputsOpened ? &*facts.outputsOpened : nullptr;
    if (const auto& ended = facts.inputsEnded;
        ended && ended->kind != Element::Gate && ended->kind != Element::Output && ended->kind != Element::EndNet)
        early = &*ended;
    // Gate blocks never read, and the outputs of those blocks that the output section took.
    std::vector<Mark> unreadGates;
    std::vector<size_t> takenOutputs;
    std::vector<FileFacts::Skipped*> toldHere;  // the lines the finding points at
    std::vector<const FileFacts::Skipped*> blockLines;  // input and </gate> lines of the blocks not read
    if (outputs) {
        int blockOpen = 0;
        size_t nextOutput = 0;
        std::vector<std::pair<int, bool>> opens;  // line, opens (true) or closes a block
        for (FileFacts::Skipped& skipped : facts.skipped) {
            if (skipped.section != Section::Outputs || skipped.at.line < outputs->at.line) continue;
            bool inBlock = !opens.empty() && opens.back().second;
            if (skipped.at.line == outputs->at.line) {
                toldHere.push_back(&skipped);
            } else if (skipped.kind == Element::Gate) {
                unreadGates.push_back(skipped.at);
                opens.push_back({skipped.at.line, true});
                toldHere.push_back(&skipped);
            } else if (skipped.kind == Element::EndGate) {
                opens.push_back({skipped.at.line, false});
                if (inBlock) blockLines.push_back(&skipped), toldHere.push_back(&skipped);
            } else if (skipped.kind == Element::Input && inBlock) {
                blockLines.push_back(&skipped);
                toldHere.push_back(&skipped);
            }
        }
        for (size_t j = 0; j < facts.outputs.size(); ++j) {
            int line = facts.outputs[j].line;
            while (nextOutput < opens.size() && opens[nextOutput].first < line) blockOpen = opens[nextOutput++].second;
            if (blockOpen) takenOutputs.push_back(j);
        }
    }
    bool byInput = outputs && outputs->kind == Element::Input;
    bool harmful = outputs && (byInput || !unreadGates.empty());
    if (!harmful) return;
    // Input and </gate> lines outside the blocks not read stay findings of their own.
    for (FileFacts::Skipped* skipped : toldHere) skipped->told = true;
    // The notes are kept for the output-no-wire check, which stays quiet about these outputs.
    for (size_t j : takenOutputs) facts.unmatchedOutputs.erase(j);

    std::string consequence = unreadGates.empty()
                                  ? std::string("it is not an input of the net")
                                  : "the " + Plural(unreadGates.size(), "gate block", "gate blocks") + " after it " +
                                        (unreadGates.size() == 1 ? "is" : "are") + " not read";
    std::string endsGates = "this " + outputs->what + " ends the gate section; " + consequence;
    Finding finding;
    bool cascade = early && byInput && outputs->at.line > early->at.line;
    // Where the misplaced lines go: the last of the input lines cut off from their section, and the
    // last line of the run of output lines written before gate blocks.
    int firstUnread = unreadGates.empty() ? INT32_MAX : unreadGates.front().line;
    int lastCutInput = outputs->at.line, lastEarlyOutput = outputs->at.line, lastEndGate = facts.lastEndGateLine;
    for (const FileFacts::Skipped& skipped : facts.skipped) {
        if (skipped.kind == Element::Input && skipped.section == Section::Outputs && skipped.at.line < firstUnread)
            lastCutInput = std::max(lastCutInput, skipped.at.line);
        if (skipped.kind == Element::EndGate) lastEndGate = std::max(lastEndGate, skipped.at.line);
    }
    for (const Mark& output : facts.outputs)
        if (output.line < firstUnread) lastEarlyOutput = std::max(lastEarlyOutput, output.line);
    std::string lastInput = "line " + std::to_string(lastCutInput) + ", the last input line";
    std::vector<Note> cures;
    if (cascade && facts.netPushedDown == early->at.line) {
        finding = Make(facts, "section-ended", early->at, 0,
                       "'<net>' on line " + std::to_string(early->at.line) +
                           " ends the input section: the first line is never read, so the description starts at this "
                           "line; the input line after it is not an input of the net");
        cures.push_back({At(facts, {1, 0}), "the first line, never read: '<net>' belongs here; a comment may go below " +
                                                lastInput + ", where it is ignored"});
    } else if (cascade) {
        finding = Make(facts, "section-ended", early->at, 0,
                       "this " + early->what + " ends the input section; the input line after it is not an input of the net");
        cures.push_back({At(facts, early->at), "move this line below " + lastInput + ": after the inputs it is ignored"});
    } else {
        finding = Make(facts, "section-ended", outputs->at, 0, endsGates);
        if (outputs->kind == Element::Output && !unreadGates.empty() && lastEndGate > 0)
            cures.push_back({At(facts, outputs->at),
                             "the net's outputs go after the gate blocks: move " +
                                 (lastEarlyOutput == outputs->at.line
                                      ? std::string("this line")
                                      : "lines " + std::to_string(outputs->at.line) + " to " + std::to_string(lastEarlyOutput)) +
                                 " below line " + std::to_string(lastEndGate) + ", the last </gate>"});
        else if (byInput && !early)
            cures.push_back({At(facts, outputs->at),
                             facts.lastInputLine > 0
                                 ? "the net's inputs come first: move this line below line " + std::to_string(facts.lastInputLine) +
                                       ", the last of them"
                                 : "the net's inputs come first: move this line above line " +
                                       std::to_string(facts.gates.empty() ? outputs->at.line : facts.gates.front().line) +
                                       ", the first gate line"});
    }
    if (cascade) finding.notes.push_back({At(facts, outputs->at), endsGates});
    for (size_t g = 0; g < unreadGates.size() && g < kListedPlaces; ++g)
        finding.notes.push_back({At(facts, unreadGates[g]), "gate block not read"});
    if (unreadGates.size() > kListedPlaces)
        finding.notes.push_back({At(facts, unreadGates[kListedPlaces]),
                                 "and " + Plural(unreadGates.size() - kListedPlaces, "more gate block", "more gate blocks") +
                                     " not read, from here on"});
    for (size_t g = kListedPlaces + 1; g < unreadGates.size(); ++g)
        finding.covered.push_back({At(facts, unreadGates[g]), "gate block not read"});
    auto taken = [&](size_t j) {
        bool noWire = facts.net->Outputs[j] < 0;
        return Note{At(facts, facts.outputs[j]),
                    std::string("taken as an output of the net") + (noWire ? "; it names no wire and prints 2" : "")};
    };
    for (size_t t = 0; t < takenOutputs.size() && t < kListedPlaces; ++t) finding.notes.push_back(taken(takenOutputs[t]));
    for (size_t t = kListedPlaces + 1; t < takenOutputs.size(); ++t) finding.covered.push_back(taken(takenOutputs[t]));
    if (takenOutputs.size() > kListedPlaces)
        finding.notes.push_back({At(facts, facts.outputs[takenOutputs[kListedPlaces]]),
                                 "and " + std::to_string(takenOutputs.size() - kListedPlaces) +
                                     " more output lines of gate blocks taken as outputs of the net"});
    auto blockLine = [&](size_t b) {
        return Note{At(facts, blockLines[b]->at), blockLines[b]->kind == Element::Input
                                                      ? "input line of a gate block not read, ignored"
                                                      : "</gate> of a gate block not read, ignored"};
    };
    for (size_t b = 0; b < blockLines.size() && b < kListedPlaces; ++b) finding.notes.push_back(blockLine(b));
    if (blockLines.size() > kListedPlaces)
        finding.notes.push_back({At(facts, blockLines[kListedPlaces]->at),
                                 "and " + std::to_string(blockLines.size() - kListedPlaces) +
                                     " more input and </gate> lines of gate blocks not read, ignored, from here on"});
    for (size_t b = kListedPlaces + 1; b < blockLines.size(); ++b) finding.covered.push_back(blockLine(b));
    auto byLine = [](const Note& a, const Note& b) { return a.place.line < b.place.line; };
    std::stable_sort(finding.notes.begin() + (cascade ? 1 : 0), finding.notes.end(), byLine);
    std::stable_sort(finding.covered.begin(), finding.covered.end(), byLine);
    // What to do comes last, after what happened.
    finding.notes.insert(finding.notes.end(), cures.begin(), cures.end());
    Report(facts, std::move(finding));
}

namespace {

// What a net that never reached an honoured "</net>" does: its wires are never set.
std::string NoResetConsequence(const TNet& net) {
    bool unmatched = std::any_of(net.Outputs.begin(), net.Outputs.end(), [](int32_t w) { return w < 0; });
    if (unmatched) return "no input is applied, and its wires keep their values from one vector to the next";
    if (net.OutputCount > 0) return "no input is applied, and every output reads 0";
    return "no input is applied";
}

const char* SectionName(Section section) {
    switch (section) {
        case Section::Inputs: return "the input section";
        case Section::Gates: return "the gate section";
        case Section::InGate: return "an open gate block";
        case Section::Outputs: return "the output section";
    }
    return "?";
}

}  // namespace

void Checker::CheckEnd(FileFacts& facts) {
    const TNet& net = *facts.net;
    // Gate lines swallowed by a block that lacks its "</gate>", by the gate of that block.
    std::map<int32_t, std::vector<Mark>> swallowed;
    const FileFacts::Skipped* ignoredEnd = nullptr;
    for (const FileFacts::Skipped& skipped : facts.skipped) {
        if (skipped.kind == Element::Gate && skipped.section == Section::InGate) {
            swallowed[skipped.gate].push_back(skipped.at);
        } else if (skipped.kind == Element::EndNet) {
            if (!ignoredEnd) ignoredEnd = &skipped;
        } else if (!skipped.told) {
            bool endGate = skipped.kind == Element::EndGate;
            Report(facts, Make(facts, "ignored-element", skipped.at, 0,
                               endGate ? std::string("this </gate> closes no gate block; it is ignored")
                                       : std::string("this ") + (skipped.kind == Element::Input ? "input" : "gate") +
                                             " line in " + SectionName(skipped.section) + " is ignored"));
        }
    }
    bool openAtEnd = facts.lastSection == Section::InGate;
    for (auto& [gate, lines] : swallowed) {
        Finding finding = Make(facts, "unclosed-gate", facts.gates[static_cast<size_t>(gate)], 0,
                               "this gate block has no </gate>: the " + Plural(lines.size(), "gate line", "gate lines") +
                                   " after it " + (lines.size() == 1 ? "is ignored, and its" : "are ignored, and their") +
                                   " input and output lines are added to this gate");
        for (size_t i = 0; i < lines.size() && i < kListedPlaces; ++i)
            finding.notes.push_back({At(facts, lines[i]), "gate line ignored inside the open block"});
        if (lines.size() > kListedPlaces)
            finding.notes.push_back({At(facts, lines[kListedPlaces]), "and " + std::to_string(lines.size() - kListedPlaces) + " more"});
        for (size_t i = kListedPlaces + 1; i < lines.size(); ++i)
            finding.covered.push_back({At(facts, lines[i]), "gate line ignored inside the open block"});
        finding.notes.push_back({At(facts, lines.front()), "add </gate> at line " + std::to_string(lines.front().line) +
                                                               ", above this gate line, to close the block of line " +
                                                               std::to_string(facts.gates[static_cast<size_t>(gate)].line)});
        Report(facts, std::move(finding));
    }
    if (openAtEnd && !facts.gates.empty() && !swallowed.count(static_cast<int32_t>(facts.gates.size()) - 1))
        Report(facts, Make(facts, "unclosed-gate", facts.gates.back(), 0,
                           "this gate block has no </gate>: it is still open at the end of the file"));

    if (facts.end.line == 0) {
        Finding finding;
        if (facts.lastLine < 2) {
            finding = Make(facts, "net-end", {facts.lastLine, 0}, 0,
                           "the file has no line after the first: it describes an empty net");
        } else if (ignoredEnd) {
            finding = Make(facts, "net-end", ignoredEnd->at, 0,
                           std::string("this </net> is not honoured: it stands in ") + SectionName(ignoredEnd->section) +
                               ", and only the output section ends on it; " + NoResetConsequence(net));
            if (ignoredEnd->section == Section::InGate && ignoredEnd->gate >= 0)
                finding.notes.push_back({At(facts, facts.gates[static_cast<size_t>(ignoredEnd->gate)]),
                                         "the gate block it stands in, never closed"});
            else if (net.OutputCount == 0)
                finding.notes.push_back({At(facts, ignoredEnd->at), "the net's output lines go before it"});
        } else {
            finding = Make(facts, "net-end", {facts.lastLine, 0}, 0,
                           "the file ends without </net>; " + NoResetConsequence(net));
        }
        Report(facts, std::move(finding));
    } else if (!facts.afterEnd.empty()) {
        Finding finding = Make(facts, "after-end", facts.afterEnd.front(), 0,
                               facts.afterEnd.size() == 1 ? std::string("this line after </net> is never read")
                                                          : "the " + std::to_string(facts.afterEnd.size()) +
                                                                " lines after </net>, from this one on, are never read");
        finding.notes.push_back({At(facts, facts.end), "reading ends at this </net>"});
        for (size_t i = 1; i < facts.afterEnd.size(); ++i) finding.covered.push_back({At(facts, facts.afterEnd[i]), "never read"});
        Report(facts, std::move(finding));
    }
}

void Checker::CheckNul(FileFacts& facts) {
    if (facts.nul.line == 0 || !facts.reported || !enabled_("nul-byte")) return;
    AfterNul after = ReadAfterNul(files_[facts.index].fullPath, facts.nul);
    // NULs that pad the end of a file cut nothing off.
    if (!after.read || (after.lines == 0 && after.rest.find_first_not_of('\0') == std::string::npos)) return;
    constexpr size_t kShownRest = 40;
    std::vector<std::string> parts;
    if (!after.rest.empty()) {
        std::string shown = after.rest.size() > kShownRest ? after.rest.substr(0, kShownRest) + "..." : after.rest;
        parts.push_back(std::string(facts.nul.column == 1 ? "this line, " : "the rest of this line, ") + Quoted(shown));
    }
    if (after.lines == 1) parts.push_back("the line after it");
    if (after.lines > 1) parts.push_back("the " + std::to_string(after.lines) + " lines after it");
    std::string cut = parts.size() == 1 ? parts[0] + (after.rest.empty() ? " is" : ", is") : parts[0] + ", and " + parts[1] + " are";
    Finding finding = Make(facts, "nul-byte", facts.nul, 1, "a NUL byte ends the text here: " + cut + " never read");
    if (facts.end.line == 0 && after.netEnd.line != 0)
        finding.notes.push_back({At(facts, after.netEnd, 6), "this </net> is never read: the net ends without one"});
    Report(facts, std::move(finding));
}

void Checker::CheckGates(FileFacts& facts) {
    const TNet& net = *facts.net;
    auto wireName = [&](int32_t wire) { return Quoted(facts.wireNames[static_cast<size_t>(wire)]); };
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        Mark at = facts.gates[g];
        const char* kind = KindName(gate.Kind);
        if (gate.OutputCount == 0)
            Report(facts, Make(facts, "no-output", at, 0, std::string("this ") + kind + " gate has no output: it drives nothing"));
        if (gate.Kind == gkNot && gate.InputCount == 0)
            Report(facts, Make(facts, "not-without-input", at, 0, "this not gate has no input: it never acts"));
        if (gate.Kind == gkNot && gate.InputCount > 1)
            Report(facts, Make(facts, "extra-pins", at, 0,
                               "this not gate has " + std::to_string(gate.InputCount) + " inputs: it negates the first, " +
                                   wireName(gate.Input(0)) + "; the others only hold it back until they are known"));
        if (gate.Kind != gkSubNet && gate.OutputCount > 1)
            Report(facts, Make(facts, "extra-pins", at, 0,
                               std::string("this ") + kind + " gate has " + std::to_string(gate.OutputCount) + " outputs: it drives only the first, " +
                                   wireName(gate.Output(0)) + (gate.OutputCount == 2 ? "; " + wireName(gate.Output(1)) + " is not driven by it"
                                                                                      : "; the others are not driven by it")));
        size_t sub = facts.subFile[g];
        if (gate.Kind != gkSubNet || sub == NetAnalysis::kNoFile) continue;
        const FileFacts& subFacts = *facts_[sub];
        const TNet& subNet = *subFacts.net;
        std::string file = Quoted(subFacts.name);
        auto subInput = [&](int32_t i) { return Quoted(subFacts.wireNames[static_cast<size_t>(i)]); };
        // "this gate has 2 inputs and 'x.txt' has 3: ", then what follows from it.
        auto counts = [&](int32_t ours, int32_t theirs, const char* one, const char* many) {
            return "this gate has " + Plural(static_cast<size_t>(ours), one, many) + " and " + file + " has " +
                   std::to_string(theirs) + ": ";
        };
        auto report = [&](std::string message) { Report(facts, Make(facts, "subnet-pins", at, 0, std::move(message))); };
        if (gate.InputCount < subNet.InputCount) {
            int32_t missing = subNet.InputCount - gate.InputCount;
            report(counts(gate.InputCount, subNet.InputCount, "input", "inputs") + "its input " + subInput(gate.InputCount) +
                   (missing > 1 ? " and " + std::to_string(missing - 1) + " more are" : " is") + " fed 2");
        } else if (gate.InputCount > subNet.InputCount) {
            int32_t extra = gate.InputCount - subNet.InputCount;
            report(counts(gate.InputCount, subNet.InputCount, "input", "inputs") +
                   (extra > 1 ? "the last " + std::to_string(extra) + " are never read, though the gate waits until they are known"
                              : "the last, " + wireName(gate.Input(gate.InputCount - 1)) +
                                    ", is never read, though the gate waits until it is known"));
        }
        if (gate.OutputCount < subNet.OutputCount) {
            int32_t dropped = subNet.OutputCount - gate.OutputCount;
            int32_t first = subNet.Outputs[static_cast<size_t>(gate.OutputCount)];
            std::string name = first >= 0 ? Quoted(subFacts.wireNames[static_cast<size_t>(first)])
                                          : "the " + Ordinal(static_cast<size_t>(gate.OutputCount) + 1);
            report(counts(gate.OutputCount, subNet.OutputCount, "output", "outputs") + "its output " + name +
                   (dropped > 1 ? " and " + std::to_string(dropped - 1) + " more are" : " is") + " dropped");
        } else if (gate.OutputCount > subNet.OutputCount) {
            int32_t extra = gate.OutputCount - subNet.OutputCount;
            report(counts(gate.OutputCount, subNet.OutputCount, "output", "outputs") +
                   (extra > 1 ? "the last " + std::to_string(extra) + " are always 0"
                              : "the last, " + wireName(gate.Output(gate.OutputCount - 1)) + ", is always 0"));
        }
    }
}

void Checker::CheckWires(FileFacts& facts) {
    const TNet& net = *facts.net;
    // The gates of this file are checked already: the analysis keeps their files from here on.
    analysis_.AddFile(facts.number, net, std::move(facts.subFile));
    if (!facts.reported) return;
    size_t wires = net.Values.size();
    size_t number = facts.number;
    auto name = [&](size_t wire) { return Quoted(facts.wireNames[wire]); };
    auto gateAt = [&](uint32_t gate) { return facts.gates[gate]; };
    std::vector<int32_t> outputOf;
    FillLarge(outputOf, wires, -1);
    for (size_t j = net.Outputs.size(); j-- > 0;)
        if (net.Outputs[j] >= 0) outputOf[static_cast<size_t>(net.Outputs[j])] = static_cast<int32_t>(j);

    for (size_t w = 0; w < wires; ++w) {
        uint32_t count = analysis_.DriverCount(number, w);
        bool primary = w < static_cast<size_t>(net.InputCount);
        if (primary && count > 0) {
            Finding finding = Make(facts, "multiple-drivers", gateAt(analysis_.FirstDriver(number, w)), 0,
                                   "this gate drives the primary input " + name(w) +
                                       ": once it acts, the gate's value replaces the input's");
            finding.notes.push_back({At(facts, facts.wireLine[w]), "the primary input"});
            Report(facts, std::move(finding));
        } else if (count > 1) {
            // The list of drivers is made only for a net that has such a wire.
            const WireLists& drivers = analysis_.DriversOf(number);
            std::vector<uint32_t> distinct;
            for (const uint32_t* d = drivers.begin(w); d != drivers.end(w); ++d)
                if (distinct.empty() || distinct.back() != *d) distinct.push_back(*d);
            Finding finding = Make(facts, "multiple-drivers", gateAt(distinct[1]), 0,
                                   "wire " + name(w) + " is driven by " + std::to_string(distinct.size()) +
                                       " gates: in each pass the last of them to act sets it");
            finding.notes.push_back({At(facts, gateAt(distinct[0])), "driven also here"});
            for (size_t d = 2; d < distinct.size() && d < kListedPlaces; ++d)
                finding.notes.push_back({At(facts, gateAt(distinct[d])), "and here"});
            Report(facts, std::move(finding));
        }
        if (!primary && count == 0 && (analysis_.IsRead(number, w) || outputOf[w] >= 0))
            Report(facts, Make(facts, "undriven", facts.wireLine[w], facts.wireNames[w].size(),
                               "wire " + name(w) + " is read, but no gate drives it and it is no input: it stays 2"));
    }

    // A gate whose output is one of its own inputs; the stamp marks the inputs of the gate at hand.
    std::vector<uint32_t> stamp;
    FillLarge(stamp, wires, UINT32_MAX);
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        for (int32_t i = 0; i < gate.InputCount; ++i) stamp[static_cast<size_t>(gate.Input(i))] = static_cast<uint32_t>(g);
        int32_t driven = DrivenOutputs(gate);
        for (int32_t i = 0; i < driven; ++i) {
            size_t wire = static_cast<size_t>(gate.Output(i));
            if (stamp[wire] != g) continue;
            std::string extra;
            if (gate.Kind == gkAnd || gate.Kind == gkOr)
                extra = std::string(": it writes ") + (gate.Kind == gkAnd ? "1" : "0") +
                        " there before it reads its inputs, so that input reads " + (gate.Kind == gkAnd ? "1" : "0");
            Report(facts, Make(facts, "own-input", gateAt(static_cast<uint32_t>(g)), 0,
                               "this " + std::string(KindName(gate.Kind)) + " gate drives " + name(wire) +
                                   ", which is also one of its inputs" + extra));
            break;
        }
    }

    std::vector<std::string> names;
    bool suggest = wires <= 100000 && !facts.unmatchedOutputs.empty();
    if (suggest)
        for (size_t w = 0; w < wires; ++w) names.emplace_back(facts.wireNames[w]);
    std::vector<std::pair<size_t, std::string>> unmatched(facts.unmatchedOutputs.begin(), facts.unmatchedOutputs.end());
    std::sort(unmatched.begin(), unmatched.end());
    for (const auto& [j, output] : unmatched) {
        Mark at = facts.outputs[j];
        std::string nearest = suggest ? NearestName(output, names) : "";
        Report(facts, Make(facts, "output-no-wire", at, 0,
                           "output " + Quoted(output) + " names no wire: it prints 2" +
                               (nearest.empty() ? std::string() : "; did you mean " + Quoted(nearest) + "?")));
    }

    bool resets = static_cast<size_t>(net.WireCount) == wires && net.WireCount > 0;
    if (enabled_("cycle")) {
        const Knowledge& known = analysis_.Known(facts.number, net.InputCount);
        for (const GateCycle& cycle : analysis_.Cycles(facts.number)) {
            // A long cycle shows its first and last wires and how many lie between.
            constexpr size_t kShownWires = 8;
            std::string path;
            for (size_t i = 0; i < cycle.wires.size(); ++i) {
                if (cycle.wires.size() > kShownWires && i == kShownWires - 2) {
                    path += "(" + std::to_string(cycle.wires.size() - kShownWires + 1) + " more) -> ";
                    i = cycle.wires.size() - 1;
                }
                path += name(static_cast<size_t>(cycle.wires[i])) + " -> ";
            }
            path += name(static_cast<size_t>(cycle.wires.front()));
            // Outputs that wait on the set: reached from its unknown wires through unknown wires only.
            std::vector<uint8_t> seen(wires, 0);
            std::vector<size_t> frontier;
            for (uint32_t g : cycle.members) {
                const TGate& gate = net.Gates[g];
                for (int32_t i = 0; i < DrivenOutputs(gate); ++i) {
                    size_t wire = static_cast<size_t>(gate.Output(i));
                    if (!known.wires[wire] && !seen[wire]) seen[wire] = 1, frontier.push_back(wire);
                }
            }
            bool settles = frontier.empty();
            std::vector<int32_t> stuck;
            const WireLists& readers = analysis_.ReadersOf(number);
            while (!frontier.empty()) {
                size_t wire = frontier.back();
                frontier.pop_back();
                if (outputOf[wire] >= 0) stuck.push_back(outputOf[wire]);
                for (const uint32_t* r = readers.begin(wire); r != readers.end(wire); ++r) {
                    const TGate& gate = net.Gates[*r];
                    for (int32_t i = 0; i < DrivenOutputs(gate); ++i) {
                        size_t next = static_cast<size_t>(gate.Output(i));
                        if (!known.wires[next] && !seen[next]) seen[next] = 1, frontier.push_back(next);
                    }
                }
            }
            std::sort(stuck.begin(), stuck.end());
            std::string outcome;
            // A net that sets no wire has nothing to settle: the net-end finding tells what it does.
            if (!resets) {
                outcome = "the file has no honoured </net>, so " + NoResetConsequence(net);
            } else if (settles) {
                outcome = "a wire of it is known from outside, so it settles";
            } else if (stuck.empty()) {
                outcome = "its wires stay 2, though no output waits on them";
            } else {
                outcome = "its wires stay 2, and so " + std::string(stuck.size() == 1 ? "does output " : "do outputs ") +
                          name(static_cast<size_t>(net.Outputs[static_cast<size_t>(stuck[0])]));
                if (stuck.size() > 1) outcome += " and " + std::to_string(stuck.size() - 1) + " more";
            }
            Finding finding = Make(facts, "cycle", gateAt(cycle.gates.front()), 0,
                                   "these " + std::to_string(cycle.members.size()) + " gates feed each other through " + path +
                                       "; " + outcome);
            for (size_t i = 1; i < cycle.gates.size() && i < kListedPlaces; ++i)
                finding.notes.push_back({At(facts, gateAt(cycle.gates[i])),
                                         "reads " + name(static_cast<size_t>(cycle.wires[i - 1])) + " and drives " +
                                             name(static_cast<size_t>(cycle.wires[i]))});
            if (resets && !settles) {
                std::string fedBack = name(static_cast<size_t>(cycle.wires.back()));
                finding.notes.push_back(
                    {At(facts, gateAt(cycle.gates.front())),
                     "a gate acts only when all its inputs are known, so a loop that starts at 2 stays 2: for a latch, make " +
                         fedBack + " a primary input holding the present state, let the gate that drives it drive a new "
                         "wire, and print that wire as the next state (docs/feedback.md shows one)"});
                finding.notes.push_back({At(facts, gateAt(cycle.gates.front())),
                                         "leaving out </net> keeps wire values from one vector to the next, but then no "
                                         "vector applies its inputs either"});
            }
            Report(facts, std::move(finding));
        }
    }

    if (enabled_("passes") && resets) {
        NetAnalysis::Passes passes = analysis_.PassesOf(facts.number);
        if (passes.lateGate >= 0) {
            Finding finding = Make(facts, "passes", gateAt(static_cast<uint32_t>(passes.lateGate)), 0,
                                   "a vector needs " + std::to_string(passes.passes) +
                                       " passes: gates are listed against the signal flow, and this one reads " +
                                       name(static_cast<size_t>(passes.lateWire)) + " before it is driven");
            finding.notes.push_back({At(facts, gateAt(static_cast<uint32_t>(passes.lateDriver))),
                                     name(static_cast<size_t>(passes.lateWire)) + " is driven here, further down"});
            Report(facts, std::move(finding));
        }
    }
}

}  // namespace

std::string NearestName(const std::string& name, const std::vector<std::string>& known) {
    std::string best;
    size_t bestDistance = 3;
    // One edit for short names, two for longer ones, never as many as the name has characters.
    size_t limit = name.size() <= 4 ? 1 : 2;
    for (const std::string& candidate : known) {
        size_t distance = EditDistance(name, candidate, limit);
        if (distance <= limit && distance < bestDistance && distance < std::max(name.size(), candidate.size())) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

DescriptionCheck CheckDescription(const std::string& fileName, std::vector<CheckedFile>& files,
                                  const std::function<bool(const std::string&)>& enabled, FindingSink& sink) {
    // gatesim resolves sub-network types against the chosen file's folder, so the check loads from there.
    std::filesystem::path path(fileName);
    std::string folder = path.has_parent_path() ? path.parent_path().string() : "";
    std::optional<std::string> before = CurrentFolder();
    if (!folder.empty()) {
        if (int error = SetCurrentFolder(folder)) {
            DescriptionCheck result;
            result.unreadable = true;
            files.push_back({fileName, fileName, false, std::nullopt});
            sink.Add({Severity::Error, "subnet-file", {files.size() - 1, 0, 0, 0},
                      std::string("cannot open: ") + std::strerror(error), {}, {}, {}});
            return result;
        }
    }
    struct Restore {
        const std::optional<std::string>& folder;
        bool changed;
        ~Restore() {
            if (changed && folder) SetCurrentFolder(*folder);
        }
    } restore{before, !folder.empty()};
    auto checker = std::make_shared<Checker>(files, enabled, sink, folder);
    DescriptionCheck result = checker->Run(folder.empty() ? fileName : path.filename().string(), fileName);
    result.learnt = std::move(checker);
    return result;
}
