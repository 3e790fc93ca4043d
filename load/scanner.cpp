/*
 * Takes apart one line of the description without keeping any state. RawTagName isolates the tag
 * that ClassifyElement sorts, while FindAttribute, ValueStartAt and ReadValueFrom are the
 * successive steps of ReadAttribute. Views returned point into the caller's text, which must
 * outlive them; only ReadTagName makes a copy.
 */
#include "load/scanner.h"

namespace {

// Where char is signed, bytes from 128 up would compare as negative and be trimmed without the
// cast.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view RawTagName(std::string_view line) {
    // On an empty line the substr below would throw, as position 1 lies past its end.
    if (line.size() < 2) return {};
    size_t end = 1;
    while (end < line.size() && line[end] != ' ' && line[end] != '>') ++end;
    return line.substr(1, end - 1);
}

std::string_view TrimLine(std::string_view line) {
    size_t begin = 0, end = line.size();
    while (begin < end && IsTrimmed(line[begin])) ++begin;
    while (end > begin && IsTrimmed(line[end - 1])) --end;
    return line.substr(begin, end - begin);
}

std::string ReadTagName(std::string_view line) {
    std::string name(RawTagName(line));
    for (char& c : name) c = LowerAscii(c);
    return name;
}

namespace {

// Only raw is folded, so lowerName must already be in lower case.
bool EqualsFolded(std::string_view raw, std::string_view lowerName) {
    if (raw.size() != lowerName.size()) return false;
    for (size_t i = 0; i < raw.size(); ++i)
        if (LowerAscii(raw[i]) != lowerName[i]) return false;
    return true;
}

}  // namespace

Element ClassifyElement(std::string_view line) {
    std::string_view raw = RawTagName(line);
    // Choosing by length first leaves at most two comparisons; a new name belongs under its own
    // length, slash included.
    switch (raw.size()) {
        case 4:
            if (EqualsFolded(raw, "gate")) return Element::Gate;
            if (EqualsFolded(raw, "/net")) return Element::EndNet;
            break;
        case 5:
            if (EqualsFolded(raw, "input")) return Element::Input;
            if (EqualsFolded(raw, "/gate")) return Element::EndGate;
            break;
        case 6:
            if (EqualsFolded(raw, "output")) return Element::Output;
            break;
    }
    return Element::Other;
}

size_t FindAttribute(std::string_view line, std::string_view name) {
    size_t at = line.find(name);
    while (at != std::string_view::npos &&
           !(at + name.size() < line.size() && line[at + name.size()] == '='))
        at = line.find(name, at + 1);
    return at;
}

size_t ValueStart(std::string_view line, std::string_view name) { return ValueStartAt(FindAttribute(line, name), name); }

// For "type" in "<gate type='and'>", found is 6 and the value starts at 6 + 4 + 2 = 12; when
// absent, at 5.
size_t ValueStartAt(size_t found, std::string_view name) {
    // Skip the name, "=" and the opening quote; an absent name starts as if found before the line.
    return found == std::string_view::npos ? name.size() + 1 : found + name.size() + 2;
}

std::string_view ReadAttribute(std::string_view line, std::string_view name) {
    return ReadValueFrom(line, ValueStart(line, name));
}

std::string_view ReadValueFrom(std::string_view line, size_t start) {
    // A line ending in "=" puts start one past its end, where substr would throw.
    if (start >= line.size()) return {};
    size_t end = line.find('\'', start);
    if (end == std::string_view::npos) end = line.size();
    return line.substr(start, end - start);
}
