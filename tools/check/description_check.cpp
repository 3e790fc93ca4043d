/*
 * Loads a net description with a Checker listening to the loader, and turns what it hears into
 * findings. CheckDescription settles which folder sub-network names resolve against and starts the
 * Checker. While files are read, the callbacks gather facts for the file on top of the reading_
 * stack, and some findings are reported at once; the checks that need a whole file run when it is
 * left. A sub-network gate waits in pending_ until a later callback settles it. The Checker is
 * handed on with the result, so what it learnt stays available.
 */
#include "tools/check/description_check.h"

#include <cstring>
#include <filesystem>
#include <optional>

#include "load/loader.h"
#include "platform/file_system.h"
#include "platform/system_files.h"
#include "tools/check/description_checker.h"
#include "tools/common/tool_error.h"

namespace description_check {

namespace {

// Whether a name holds a letter from A to Z, eight bytes at a time: it is asked of every name a
// line gives.
bool HasCapital(std::string_view name) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        uint64_t word;
        // Copied rather than read through a pointer, as a name may start at any address.
        std::memcpy(&word, name.data() + i, 8);
        // Bytes below 0x80 that are at least 'A' and at most 'Z' set their high bit in both sums.
        uint64_t low = word & ~kHigh;
        // For 'A', 0x41 + 0x3F = 0x80 sets the high bit. In the next sum 'Z' gives 0x5A + 0x25 =
        // 0x7F, which leaves it clear, while '[' gives 0x80. A capital therefore has the bit set
        // here and clear there. No byte of low exceeds 0x7F, so no sum carries into its neighbour.
        uint64_t atLeastA = low + kOnes * (0x80 - 'A');
        uint64_t aboveZ = low + kOnes * (0x80 - 'Z' - 1);
        // ~word drops bytes from 0x80 up: 0xC1, for instance, has become 0x41 in low and would
        // pass for an 'A'.
        if (atLeastA & ~aboveZ & ~word & kHigh) return true;
    }
    for (; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') return true;
    return false;
}

}  // namespace

bool IsComment(std::string_view text) { return text.size() >= 2 && text[0] == '<' && (text[1] == '!' || text[1] == '?'); }

// The text is looked at before the kind, so an empty line or a comment is named as such whatever
// its kind says.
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

// Only builds the finding; the caller adds its notes and passes it to Report. A check that
// FindCheck does not know counts as a warning.
Finding Checker::Make(const FileFacts& facts, const std::string& check, Mark at, size_t length, std::string message) const {
    Finding finding;
    const CheckInfo* info = FindCheck(check);
    finding.severity = info ? info->severity : Severity::Warning;
    finding.check = check;
    finding.place = At(facts, at, length);
    finding.message = std::move(message);
    return finding;
}

DescriptionCheck Checker::Run(const std::string& fileName, const std::string& shownName, DescriptionFiles& files) {
    DescriptionCheck result;
    shownTop_ = shownName;
    result.top = std::make_unique<TNet>();
    try {
        LoadNet(*result.top, fileName, files, this);
    } catch (const EFOpenError& error) {
        // With a file already entered, the failure is not that of opening the top file and goes on
        // to the caller. Only a top file that cannot be opened becomes a finding here.
        if (!reading_.empty()) throw;
        Finding finding;
        finding.severity = Severity::Error;
        finding.check = "subnet-file";
        // Added before the place is set, since the place refers to the file by its index, the last
        // one.
        files_.push_back({shownName, error.Message(), false, std::nullopt});
        finding.place = {files_.size() - 1, 0, 0, 0};
        finding.message = std::string("cannot open: ") + std::strerror(error.SystemError());
        sink_.Add(std::move(finding));
        result.top.reset();
        result.unreadable = true;
        return result;
    }
    result.unreadable = unreadable_;
    // Relies on the primary inputs having the lowest wire numbers, so that wire w is also input w.
    if (!facts_.empty())
        for (int32_t w = 0; w < result.top->InputCount; ++w) result.inputNames.emplace_back(facts_[0]->wireNames[static_cast<size_t>(w)]);
    if (!facts_.empty())
        for (int32_t j = 0; j < result.top->OutputCount; ++j) {
            // An output that matched no wire is kept under its position: if the second output
            // names nothing, Line stored its text under 1. Other outputs take the name of their
            // wire, in its first spelling, or an empty name if the wire number is out of range.
            auto unmatched = facts_[0]->unmatchedOutputs.find(static_cast<size_t>(j));
            int32_t wire = result.top->Outputs[static_cast<size_t>(j)];
            result.outputNames.push_back(unmatched != facts_[0]->unmatchedOutputs.end() ? unmatched->second
                                         : wire >= 0 && static_cast<size_t>(wire) < facts_[0]->wireNames.Size() ? std::string(facts_[0]->wireNames[static_cast<size_t>(wire)]) : std::string());
        }
    return result;
}

void Checker::FileEntered(const FileRead& file) {
    if (pending_.pending) ResolveType(nullptr);
    // The new file is not yet on the stack, so Current() is still the including file, and its
    // newest gate has the kNoFile entry that this replaces.
    if (!reading_.empty()) Current().subFile.back() = file.number;
    reading_.push_back(file.number);
    // A copied file gets no new facts, but it has been pushed all the same, so that the pop in
    // FileLeft finds its match.
    if (file.copied) return;
    auto facts = std::make_unique<FileFacts>();
    facts->number = file.number;
    // Sub-network types resolve against the description's folder; shown from where the user is.
    std::string shown = file.depth == 0 ? shownTop_ : std::string(file.name);
    // With shownFolder_ "nets", the type "sub.txt" is shown as "nets/sub.txt"; a name starting
    // with '/' stays as it is.
    if (file.depth > 0 && !shownFolder_.empty() && !shown.empty() && shown[0] != '/') shown = shownFolder_ + "/" + shown;
    facts->name = shown;
    if (file.depth > 0) facts->typeName = std::string(file.name);
    std::string fullPath(file.fullPath);
    std::error_code sizeError;
    // Files of an earlier operand, or of this one, are reported once, at their first index.
    for (; indexedFiles_ < files_.size(); ++indexedFiles_)
        if (!files_[indexedFiles_].vectors) fileIndex_.emplace(files_[indexedFiles_].fullPath, indexedFiles_);
    // A path that is already listed shares that entry's index and has reported cleared. A new path
    // is appended below, and the loop above indexes it on a later call.
    if (auto known = fileIndex_.find(fullPath); known != fileIndex_.end()) {
        facts->index = known->second;
        facts->reported = false;
    } else {
        files_.push_back({shown, fullPath, false, std::nullopt});
        facts->index = files_.size() - 1;
    }
    facts->Reserve(std::filesystem::file_size(fullPath, sizeError));
    // facts_ is indexed by file number, and entries skipped over stay null.
    if (facts_.size() <= file.number) facts_.resize(file.number + 1);
    facts_[file.number] = std::move(facts);
}

void Checker::FileLeft(const FileRead& file, const TNet& net) {
    // Must come before the return for copied files, which were pushed too.
    reading_.pop_back();
    if (file.copied) return;
    FileFacts& facts = *facts_[file.number];
    // A plain pointer, set before the checks run; the net must live as long as the facts are used
    // to reach it.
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

// The two tests are independent: a step straight from Inputs to Outputs fills both records with
// the same cause.
void Checker::SectionChanged(Section from, Section to, const LineRead& cause) {
    FileFacts& facts = Current();
    facts.lastSection = to;
    if (from == Section::Inputs) facts.inputsEnded = FileFacts::Change{from, to, {cause.number, cause.column}, cause.kind, LineKind(cause)};
    if (to == Section::Outputs) facts.outputsOpened = FileFacts::Change{from, to, {cause.number, cause.column}, cause.kind, LineKind(cause)};
}

void Checker::Line(const LineRead& line) {
    if (pending_.pending) ResolveType(nullptr);
    FileFacts& facts = Current();
    // Lines after the end do not count, so lastLine stays at the last line before them.
    if (line.ignored != IgnoredBecause::AfterEnd) facts.lastLine = line.number;
    Mark at{line.number, line.column};
    switch (line.ignored) {
        case IgnoredBecause::FirstLine: CheckFirstLine(facts, line); return;
        case IgnoredBecause::AfterEnd:
            if (!line.text.empty() && !IsComment(line.text)) facts.afterEnd.push_back(at);
            return;
        case IgnoredBecause::UnknownElement: CheckUnknownElement(facts, line); return;
        case IgnoredBecause::WrongSection:
            // The last field is the index of the latest gate opened, or -1 where none has been:
            // after two gates it is 1.
            facts.skipped.push_back({at, line.section, line.kind, static_cast<int32_t>(facts.gates.size()) - 1});
            return;
        case IgnoredBecause::NotIgnored: break;
    }
    CheckAttribute(facts, line);
    switch (line.use) {
        case LineUse::GateOpened:
            facts.gates.push_back(at);
            // Grows in step with gates, so one index serves both; FileEntered overwrites this
            // entry if the gate's file is read.
            facts.subFile.push_back(NetAnalysis::kNoFile);
            if (line.gateKind == gkSubNet) pending_ = {true, facts.number, at, line.valueColumn, std::string(line.value)};
            break;
        case LineUse::NetOutput:
            facts.outputs.push_back(at);
            // The key is the output's position, so the push above must come first. Run looks the
            // name up by it.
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
        // wireNames and wireLine grow together, one entry for each new wire, so a wire's number
        // indexes both. This holds only while new wires are numbered in sequence.
        facts.wireNames.Add(line.value);
        facts.wireLine.push_back({line.number, line.valueColumn});
        if (line.use == LineUse::PrimaryInput) {
            // The key is the lowered name, so "a" and "A" count as the same input. emplace leaves
            // an existing entry alone, and known then points to the earlier wire.
            auto [known, added] = facts.primaryInputs.emplace(Lowered(line.value), line.wire);
            if (!added) {
                Finding finding = Make(facts, "duplicate-input", {line.number, line.valueColumn}, line.value.size(),
                                       "a second primary input " + Quoted(line.value) +
                                           ": it is a wire of its own, and gates that name it read this one");
                finding.notes.push_back({At(facts, facts.wireLine[static_cast<size_t>(known->second)]),
                                         "the earlier input " + Quoted(facts.wireNames[static_cast<size_t>(known->second)]) +
                                             ", read by no gate after this line"});
                // Moved on only after the note has used the earlier wire, so a third input of the
                // same name is told against the second.
                known->second = line.wire;
                Report(facts, std::move(finding));
            }
        }
        return;
    }
    // Both spellings found under one name: they can differ only where one has a capital, and
    // most files have none, which saves fetching the first spelling of each wire named again.
    bool capital = HasCapital(line.value);
    // Both conditions are needed: for "Sum" followed by "sum", the later name has no capital, but
    // capitalsSpelled was set by the first.
    if (!capital && !facts.capitalsSpelled) return;
    if (wire >= facts.wireNames.Size()) return;
    // Sized only when a comparison is really due, and again if wires have been added since.
    if (facts.caseTold.size() < facts.wireNames.Size()) facts.caseTold.resize(facts.wireNames.Size());
    if (facts.caseTold[wire]) return;
    std::string_view first = facts.wireNames[wire];
    // Found under one name, so of one length: only the letters' case can differ.
    bool same = true;
    for (size_t i = 0; i < first.size() && same; ++i) same = first[i] == line.value[i];
    if (same) return;
    // One finding for each wire is enough; further spellings of it return early above.
    facts.caseTold[wire] = true;
    Finding finding = Make(facts, "name-case", {line.number, line.valueColumn}, line.value.size(),
                           Quoted(line.value) + " and " + Quoted(first) +
                               " are one wire: wire names are matched without regard to letter case");
    finding.notes.push_back({At(facts, facts.wireLine[wire]), "first named " + Quoted(first) + " here"});
    Report(facts, std::move(finding));
}

}  // namespace description_check

using description_check::Checker;

DescriptionCheck CheckDescription(const std::string& fileName, std::vector<CheckedFile>& files,
                                  const std::function<bool(const std::string&)>& enabled, FindingSink& sink) {
    // gatesim resolves sub-network types against the chosen file's folder, so the check loads from there.
    std::filesystem::path path(fileName);
    std::string folder = path.has_parent_path() ? path.parent_path().string() : "";
    std::string base;
    if (!folder.empty()) {
        // A nonzero result is an error number. The file is still listed, so that the finding has
        // an index to point to.
        if (int error = FolderOfFile(fileName, base)) {
            DescriptionCheck result;
            result.unreadable = true;
            files.push_back({fileName, fileName, false, std::nullopt});
            sink.Add({Severity::Error, "subnet-file", {files.size() - 1, 0, 0, 0},
                      std::string("cannot open: ") + std::strerror(error), {}, {}, {}});
            return result;
        }
    }
    SystemFiles systemFiles = folder.empty() ? SystemFiles() : SystemFiles(base);
    auto checker = std::make_shared<Checker>(files, enabled, sink, folder);
    // For "nets/top.txt" the checker loads "top.txt" by way of the folder's SystemFiles, while
    // messages show "nets/top.txt". A name without a folder is passed on unchanged.
    DescriptionCheck result = checker->Run(folder.empty() ? fileName : path.filename().string(), fileName, systemFiles);
    result.learnt = std::move(checker);
    return result;
}
