#include "tools/check/description_checker.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>

namespace description_check {

namespace {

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

}  // namespace

void Checker::CheckFirstLine(FileFacts& facts, const LineRead& line) {
    Element kind = ClassifyElement(line.text);
    if (kind != Element::Input && kind != Element::Gate && kind != Element::Output) return;
    const char* what = kind == Element::Input ? "input" : kind == Element::Gate ? "gate" : "output";
    Report(facts, Make(facts, "first-line", {line.number, line.column}, line.text.size(),
                       std::string("the first line is never read, so this ") + what +
                           " line is skipped; the description starts on the second line"));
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

namespace {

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
}  // namespace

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
        size_t inside = closing == std::string_view::npos ? closing : text.substr(quote + 1, closing - quote - 1).find('\'');
        if (closing != std::string_view::npos && inside == std::string_view::npos) {
            finding.fixIts.push_back({At(facts, quoteAt, 1), "'"});
            finding.fixIts.push_back({At(facts, {line.number, offset + closing}, 1), "'"});
        } else if (closing != std::string_view::npos) {
            finding.notes.push_back({At(facts, {line.number, offset + quote + 1 + inside}, 1),
                                     std::string("an apostrophe ends every value, so no ") + what +
                                         " can hold one: write it without, between apostrophes"});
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

void Checker::ResolveType(const EError* error) {
    pending_.pending = false;
    FileFacts& facts = *facts_[pending_.file];
    std::string lookAlike = PrimitiveSpelledOtherwise(pending_.type);
    auto foreign = ForeignGates().find(Lowered(pending_.type));
    Mark typeAt{pending_.at.line, pending_.typeColumn};
    size_t typeLength = pending_.type.size();
    if (error == nullptr) {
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
    if (pending_.pending) ResolveType(&error);
    return true;
}

}  // namespace description_check
