/*
 * Explains what goes wrong when lines of a description stand in the wrong section, when a gate
 * block or the net is not closed, and when a NUL byte ends the text early. The checks work from
 * facts recorded about the load, chiefly the skipped lines and the lines where sections changed;
 * the NUL check also reads the file again. CheckSections gathers the lines cut off by an early
 * output section into one finding and marks them told. CheckEnd reports skipped lines that are not
 * marked, so it has to run after CheckSections.
 */
#include "tools/check/description_checker.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/text_files.h"

namespace description_check {

namespace {

// What stands after the NUL that ended a file's text, read from the file's bytes, since the loader
// never reads past it. Lines end as the loader's do: at CR, LF or CR LF.
struct AfterNul {
    // Stays false when the file cannot be opened or read, or holds no NUL; the other fields then
    // mean nothing.
    bool read = false;
    std::string rest;      // of the NUL's line
    size_t lines = 0;      // after the NUL's line; a line end at the very end adds none
    Mark netEnd;           // the first "</net>" after the NUL, line 0 for none
};

// The NUL is found in the bytes by a search of its own, while line and column numbers go on from
// the mark passed in. Both must therefore mean the first NUL of the file.
AfterNul ReadAfterNul(const std::string& path, Mark nul) {
    AfterNul after;
    std::string bytes;
    try {
        FileHandle file(OpenForReading(path));
        if (file.Get() < 0) return after;
        constexpr size_t kChunk = size_t{1} << 20;
        // A chunk that comes back short marks the end of the file: 2.5 MiB take three reads, and a
        // size that is an exact multiple of 1 MiB takes one more read that yields 0. The buffer is
        // grown before the read and trimmed afterwards to what arrived.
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
    // The first piece starts right after the NUL, so its columns go on from there, while later
    // lines start at 1. With the NUL in column 5, a "</net>" two bytes into the rest is at column
    // 6 + 2 = 8.
    size_t lineStart = pos, column = nul.column + 1;
    for (;;) {
        size_t stop = bytes.find_first_of("\r\n", pos);
        size_t end = stop == std::string::npos ? bytes.size() : stop;
        std::string_view text(bytes.data() + lineStart, end - lineStart);
        if (line == nul.line) after.rest = text;
        if (after.netEnd.line == 0) {
            // The tag is matched in any letter case. Lowering the copy byte by byte keeps
            // positions, so found also holds for the original text.
            std::string lower(text);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (size_t found = lower.find("</net>"); found != std::string::npos) after.netEnd = Mark(line, column + found);
        }
        if (stop == std::string::npos) break;
        pos = stop + 1;
        // The LF of a CR LF is passed over here; otherwise it would count as a second, empty line.
        if (bytes[stop] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
        // With "x", LF, "y", LF after the NUL, rest is "x" and lines is 1: the last LF starts no
        // further line.
        if (pos == bytes.size()) break;
        ++line;
        ++after.lines;
        lineStart = pos;
        column = 1;
    }
    return after;
}

// The names are worded to follow "in" in a message.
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

// What a net that never reached an honoured "</net>" does: its wires are never set.
std::string NoResetConsequence(const TNet& net) {
    // A negative entry is an output that names no wire. This case is tested first because "every
    // output reads 0" would not hold for such a net: an output without a wire prints 2.
    bool unmatched = std::any_of(net.Outputs.begin(), net.Outputs.end(), [](int32_t w) { return w < 0; });
    if (unmatched) return "no input is applied, and its wires keep their values from one vector to the next";
    if (net.OutputCount > 0) return "no input is applied, and every output reads 0";
    return "no input is applied";
}

// The lines after the one that opened the output section early, as the loader skipped them.
struct LinesCutOff {
    std::vector<Mark> unreadGates;     // gate blocks never read
    // Indexes into facts.outputs, which also serve for the net's own Outputs.
    std::vector<size_t> takenOutputs;  // outputs of those blocks that the output section took
    // Pointers into facts.skipped rather than copies, so that CheckSections can mark the originals
    // as told. They hold only while that vector is neither grown nor shrunk.
    std::vector<FileFacts::Skipped*> toldHere;          // the lines the finding points at
    std::vector<const FileFacts::Skipped*> blockLines;  // input and </gate> lines of the blocks not read
};

namespace {

// Works in two passes. The first goes through the skipped lines and records where unread blocks
// open and close; the second walks the outputs alongside that record to see which of them stood
// inside a block. Both lists must be in line order for this to work.
LinesCutOff CutOffBy(FileFacts& facts, const FileFacts::Change& outputs) {
    LinesCutOff cut;
    int blockOpen = 0;
    size_t nextOutput = 0;
    std::vector<std::pair<int, bool>> opens;  // line, opens (true) or closes a block
    for (FileFacts::Skipped& skipped : facts.skipped) {
        // Lines skipped in other sections, or before the output section opened, were not cut off
        // by it.
        if (skipped.section != Section::Outputs || skipped.at.line < outputs.at.line) continue;
        // The latest entry tells whether a block is open at this line. A </gate> outside a block
        // is recorded as well, but it changes nothing and is not marked as told.
        bool inBlock = !opens.empty() && opens.back().second;
        // An input line that opens the output section is itself among the skipped lines. The
        // finding speaks of it, so it must not be reported a second time.
        if (skipped.at.line == outputs.at.line) {
            cut.toldHere.push_back(&skipped);
        } else if (skipped.kind == Element::Gate) {
            cut.unreadGates.push_back(skipped.at);
            opens.push_back({skipped.at.line, true});
            cut.toldHere.push_back(&skipped);
        } else if (skipped.kind == Element::EndGate) {
            opens.push_back({skipped.at.line, false});
            if (inBlock) cut.blockLines.push_back(&skipped), cut.toldHere.push_back(&skipped);
        } else if (skipped.kind == Element::Input && inBlock) {
            cut.blockLines.push_back(&skipped);
            cut.toldHere.push_back(&skipped);
        }
    }
    for (size_t j = 0; j < facts.outputs.size(); ++j) {
        // Here nextOutput is an index into opens, not into the outputs. With a gate line at 12 and
        // its </gate> at 16, outputs at 10, 14 and 17 see blockOpen as 0, 1 and 0, so the one at
        // 14 is taken.
        int line = facts.outputs[j].line;
        while (nextOutput < opens.size() && opens[nextOutput].first < line) blockOpen = opens[nextOutput++].second;
        if (blockOpen) cut.takenOutputs.push_back(j);
    }
    return cut;
}

}  // namespace

// What a section that ended early did to the lines after it, told at the line that ended it.
void Checker::CheckSections(FileFacts& facts) {
    const FileFacts::Change* early = nullptr;    // the input section ended by a line of no use there
    const FileFacts::Change* outputs = facts.outputsOpened ? &*facts.outputsOpened : nullptr;
    // Gate, output and </net> lines do not count as early. A line of another kind can stand
    // between two inputs of the net, and then the inputs below it are lost.
    if (const auto& ended = facts.inputsEnded;
        ended && ended->kind != Element::Gate && ended->kind != Element::Output && ended->kind != Element::EndNet)
        early = &*ended;
    LinesCutOff cut;
    if (outputs) cut = CutOffBy(facts, *outputs);
    bool byInput = outputs && outputs->kind == Element::Input;
    // An output section opened by an output line with no gate block skipped after it does no harm.
    // An input line that opens it is harm enough, since that input is lost. On the early return
    // nothing is marked as told, so CheckEnd reports the skipped lines one by one.
    bool harmful = outputs && (byInput || !cut.unreadGates.empty());
    if (!harmful) return;
    // Input and </gate> lines outside the blocks not read stay findings of their own.
    for (FileFacts::Skipped* skipped : cut.toldHere) skipped->told = true;
    // The notes are kept for the output-no-wire check, which stays quiet about these outputs.
    for (size_t j : cut.takenOutputs) facts.unmatchedOutputs.erase(j);
    bool cascade = early && byInput && outputs->at.line > early->at.line;
    std::vector<Note> cures;
    Finding finding = SectionEnded(facts, early, *outputs, cut, cascade, cures);
    NoteCutOff(facts, cut, finding);
    auto byLine = [](const Note& a, const Note& b) { return a.place.line < b.place.line; };
    // On a cascade SectionEnded has already put in the note about the second effect, and the
    // offset of 1 holds it in first place. The other notes arrive grouped by kind and are put in
    // line order here.
    std::stable_sort(finding.notes.begin() + (cascade ? 1 : 0), finding.notes.end(), byLine);
    std::stable_sort(finding.covered.begin(), finding.covered.end(), byLine);
    // What to do comes last, after what happened.
    finding.notes.insert(finding.notes.end(), cures.begin(), cures.end());
    Report(facts, std::move(finding));
}

// The finding told at the line that ended a section early, and where the misplaced lines go.
Finding Checker::SectionEnded(FileFacts& facts, const FileFacts::Change* early, const FileFacts::Change& outputsOpened,
                              const LinesCutOff& cut, bool cascade, std::vector<Note>& cures) {
    const FileFacts::Change* outputs = &outputsOpened;
    const std::vector<Mark>& unreadGates = cut.unreadGates;
    bool byInput = outputs->kind == Element::Input;
    // Without unread gate blocks CheckSections goes on only if an input line opened the output
    // section, so "it" is that input line.
    std::string consequence = unreadGates.empty()
                                  ? std::string("it is not an input of the net")
                                  : "the " + Plural(unreadGates.size(), "gate block", "gate blocks") + " after it " +
                                        (unreadGates.size() == 1 ? "is" : "are") + " not read";
    std::string endsGates = "this " + outputs->what + " ends the gate section; " + consequence;
    Finding finding;
    // Where the misplaced lines go: the last of the input lines cut off from their section, and the
    // last line of the run of output lines written before gate blocks.
    int firstUnread = unreadGates.empty() ? INT32_MAX : unreadGates.front().line;
    // With input lines at 5, 6 and 7 and an unread gate line at 9, lastCutInput goes from 5 to 7;
    // an input at 10 belongs to the block and is left out. For lastEndGate the skipped </gate>
    // lines count as well as the recorded last one, since the outputs have to go below the unread
    // blocks too.
    int lastCutInput = outputs->at.line, lastEarlyOutput = outputs->at.line, lastEndGate = facts.lastEndGateLine;
    for (const FileFacts::Skipped& skipped : facts.skipped) {
        if (skipped.kind == Element::Input && skipped.section == Section::Outputs && skipped.at.line < firstUnread)
            lastCutInput = std::max(lastCutInput, skipped.at.line);
        if (skipped.kind == Element::EndGate) lastEndGate = std::max(lastEndGate, skipped.at.line);
    }
    for (const Mark& output : facts.outputs)
        if (output.line < firstUnread) lastEarlyOutput = std::max(lastEarlyOutput, output.line);
    std::string lastInput = "line " + std::to_string(lastCutInput) + ", the last input line";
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
    // Has to be the first note: CheckSections leaves the first one out of its sort on a cascade.
    if (cascade) finding.notes.push_back({At(facts, outputs->at), endsGates});
    return finding;
}

// The lines the early output section cut off, as notes: the first few of each kind in full, then
// one that counts the rest, which stay places of their own for JSON and SARIF.
void Checker::NoteCutOff(FileFacts& facts, const LinesCutOff& cut, Finding& finding) {
    const std::vector<Mark>& unreadGates = cut.unreadGates;
    const std::vector<size_t>& takenOutputs = cut.takenOutputs;
    const std::vector<const FileFacts::Skipped*>& blockLines = cut.blockLines;
    // The three kinds of lines are split alike. With kListedPlaces + 3 gate blocks, the first
    // kListedPlaces get a note each, the next one carries the note that counts 3 more, and the
    // last 2 go to covered. No place is lost or listed twice. The order of adding does not matter,
    // as CheckSections sorts by line afterwards.
    for (size_t g = 0; g < unreadGates.size() && g < kListedPlaces; ++g)
        finding.notes.push_back({At(facts, unreadGates[g]), "gate block not read"});
    if (unreadGates.size() > kListedPlaces)
        finding.notes.push_back({At(facts, unreadGates[kListedPlaces]),
                                 "and " + Plural(unreadGates.size() - kListedPlaces, "more gate block", "more gate blocks") +
                                     " not read, from here on"});
    for (size_t g = kListedPlaces + 1; g < unreadGates.size(); ++g)
        finding.covered.push_back({At(facts, unreadGates[g]), "gate block not read"});
    // One index serves both lists, so facts.outputs and the net's Outputs must run in step. The
    // missing wire is mentioned here because these outputs were taken out of unmatchedOutputs.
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
    // CutOffBy puts only input and </gate> lines into blockLines, so two wordings are enough.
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
}

void Checker::CheckEnd(FileFacts& facts) {
    const TNet& net = *facts.net;
    // Gate lines swallowed by a block that lacks its "</gate>", by the gate of that block.
    std::map<int32_t, std::vector<Mark>> swallowed;
    const FileFacts::Skipped* ignoredEnd = nullptr;
    // Sorts the skipped lines into three groups. Gate lines inside an open block are collected by
    // gate, since one missing </gate> accounts for them all; a </net> is kept for the check of the
    // net's end; the rest are reported at once unless CheckSections has told them.
    for (const FileFacts::Skipped& skipped : facts.skipped) {
        if (skipped.kind == Element::Gate && skipped.section == Section::InGate) {
            swallowed[skipped.gate].push_back(skipped.at);
        } else if (skipped.kind == Element::EndNet) {
            // The first one is kept, and it is used only if no </net> was honoured. An ignored
            // </net> with an honoured one after it gives no finding here.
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
        // Starts one past the place that carries the counting note, so that place is not listed
        // twice.
        for (size_t i = kListedPlaces + 1; i < lines.size(); ++i)
            finding.covered.push_back({At(facts, lines[i]), "gate line ignored inside the open block"});
        // Comes last so that the advice follows the events. The block should have ended before the
        // first gate line it swallowed, hence lines.front().
        finding.notes.push_back({At(facts, lines.front()), "add </gate> at line " + std::to_string(lines.front().line) +
                                                               ", above this gate line, to close the block of line " +
                                                               std::to_string(facts.gates[static_cast<size_t>(gate)].line)});
        Report(facts, std::move(finding));
    }
    // A block still open at the end is that of the last gate. If it swallowed gate lines, the loop
    // above has reported it, and the count test prevents a second finding.
    if (openAtEnd && !facts.gates.empty() && !swallowed.count(static_cast<int32_t>(facts.gates.size()) - 1))
        Report(facts, Make(facts, "unclosed-gate", facts.gates.back(), 0,
                           "this gate block has no </gate>: it is still open at the end of the file"));

    if (facts.end.line == 0) {
        Finding finding;
        // The first line is never read, so a file of fewer than two lines describes nothing.
        if (facts.lastLine < 2) {
            finding = Make(facts, "net-end", {facts.lastLine, 0}, 0,
                           "the file has no line after the first: it describes an empty net");
        } else if (ignoredEnd) {
            finding = Make(facts, "net-end", ignoredEnd->at, 0,
                           std::string("this </net> is not honoured: it stands in ") + SectionName(ignoredEnd->section) +
                               ", and only the output section ends on it; " + NoResetConsequence(net));
            // Names the reason the </net> did not count: either the gate block around it is still
            // open, or there were no output lines to open the section that ends on it.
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
        // The first unread line is the place of the finding and the others go to covered. The text
        // report thus stays at one finding and one note, while JSON and SARIF list every line.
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
    // These tests come first because the next step reads the whole file into memory, which is
    // worth doing only if a finding may come of it.
    if (facts.nul.line == 0 || !facts.reported || !enabled_("nul-byte")) return;
    AfterNul after = ReadAfterNul(files_[facts.index].fullPath, facts.nul);
    // NULs that pad the end of a file cut nothing off.
    if (!after.read || (after.lines == 0 && after.rest.find_first_not_of('\0') == std::string::npos)) return;
    constexpr size_t kShownRest = 40;
    // After the return above, the rest is not empty or at least one line follows, so parts holds
    // one or two entries and parts[0] exists.
    std::vector<std::string> parts;
    if (!after.rest.empty()) {
        std::string shown = after.rest.size() > kShownRest ? after.rest.substr(0, kShownRest) + "..." : after.rest;
        // With the NUL in column 1 nothing of its line was read, so the message speaks of the line
        // and not of its rest.
        parts.push_back(std::string(facts.nul.column == 1 ? "this line, " : "the rest of this line, ") + Quoted(shown));
    }
    if (after.lines == 1) parts.push_back("the line after it");
    if (after.lines > 1) parts.push_back("the " + std::to_string(after.lines) + " lines after it");
    std::string cut = parts.size() == 1 ? parts[0] + (after.rest.empty() ? " is" : ", is") : parts[0] + ", and " + parts[1] + " are";
    Finding finding = Make(facts, "nul-byte", facts.nul, 1, "a NUL byte ends the text here: " + cut + " never read");
    // Worth a note only if the net ended without an honoured </net>. The 6 is the length of
    // "</net>", so the whole tag is marked.
    if (facts.end.line == 0 && after.netEnd.line != 0)
        finding.notes.push_back({At(facts, after.netEnd, 6), "this </net> is never read: the net ends without one"});
    Report(facts, std::move(finding));
}

}  // namespace description_check
