// dict: fuzz/description.dict
// Fuzz target: TrimLine, ReadTagName, ClassifyElement and ReadAttribute against a plain model of the
// rules, and the promise that every result lies inside the line. The first byte gives the length of
// the attribute name that follows it; the rest is the line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "load/scanner.h"

namespace {

// Aborting makes the fuzzer stop and keep the input that broke the rule. Unlike assert, this still
// checks when NDEBUG is defined.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "scanner check failed: %s\n", what);
        std::abort();
    }
}

// An empty part passes wherever it points, since an empty view may carry a null pointer or none
// into the line.
bool Inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Starts at index 1 whatever the first character is, so "</Gate>" gives "/gate" and a line of one
// character or none gives an empty name.
std::string ModelTagName(std::string_view line) {
    std::string name;
    for (size_t i = 1; i < line.size() && line[i] != ' ' && line[i] != '>'; ++i)
        name += line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] - 'A' + 'a') : line[i];
    return name;
}

// The first "name=" counts wherever it stands, even inside a longer name or another value. Without
// one, reading starts at name.size() + 1: for "id" that is index 3, so "<input>" gives "put>". A
// start past the end gives an empty value, and a missing closing apostrophe lets the value run to
// the end.
std::string ModelAttribute(std::string_view line, std::string_view name) {
    size_t start = name.size() + 1;
    for (size_t at = 0; at + name.size() < line.size(); ++at)
        if (line.substr(at, name.size()) == name && line[at + name.size()] == '=') {
            // Skips "=" and one more character, whatever it is. In "<input id='a'>" the name is at
            // 7, so the value starts at 7 + 2 + 2 = 11.
            start = at + name.size() + 2;
            break;
        }
    std::string value;
    for (size_t i = start; i < line.size() && line[i] != '\''; ++i) value += line[i];
    return value;
}

void CheckLine(std::string_view line, std::string_view name) {
    std::string_view trimmed = TrimLine(line);
    Check(Inside(trimmed, line), "trimmed line outside the line");
    // The casts matter where char is signed: bytes from 128 up would be negative and pass for
    // blanks.
    Check(trimmed.empty() || (static_cast<unsigned char>(trimmed.front()) > 32 &&
                              static_cast<unsigned char>(trimmed.back()) > 32),
          "trimmed line keeps a blank at an end");
    // When nothing is left, before is the line's whole length, so the loop demands that every
    // character was a blank.
    size_t before = trimmed.empty() ? line.size() : static_cast<size_t>(trimmed.data() - line.data());
    for (size_t i = 0; i < line.size(); ++i)
        if (i < before || i >= before + trimmed.size())
            Check(static_cast<unsigned char>(line[i]) <= 32, "trimming removed a visible character");

    std::string tag = ReadTagName(trimmed);
    Check(tag == ModelTagName(trimmed), "element name differs from the model");
    Element expected = tag == "input"    ? Element::Input
                       : tag == "output" ? Element::Output
                       : tag == "gate"   ? Element::Gate
                       : tag == "/gate"  ? Element::EndGate
                       : tag == "/net"   ? Element::EndNet
                                         : Element::Other;
    Check(ClassifyElement(trimmed) == expected, "element class differs from the element name");

    // The fuzzed name may be empty, which matches at the first "=". The two fixed names are tried
    // on every line, as random bytes seldom spell them.
    for (std::string_view attribute : {name, std::string_view("id"), std::string_view("type")}) {
        std::string_view value = ReadAttribute(trimmed, attribute);
        Check(Inside(value, trimmed), "attribute value outside the line");
        Check(value == ModelAttribute(trimmed, attribute), "attribute value differs from the model");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The name takes at most 7 bytes and no more than are left: a first byte of 15 in an input of
    // 4 bytes asks for 7, gets 3 and leaves an empty line.
    size_t nameLength = std::min<size_t>(data[0] % 8, size - 1);
    std::string_view name(reinterpret_cast<const char*>(data) + 1, nameLength);
    // A copy of exactly the line's bytes, so that a read past its end is seen by AddressSanitizer.
    const char* begin = reinterpret_cast<const char*>(data) + 1 + nameLength;
    std::vector<char> line(begin, reinterpret_cast<const char*>(data) + size);
    CheckLine(std::string_view(line.data(), line.size()), name);
    return 0;
}
