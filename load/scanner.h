// The line scanner of the description format: it finds an element name and one attribute value
// in a trimmed line, never reading past the line's end.
#pragma once

#include <string>
#include <string_view>

// Removes characters with codes 0 to 32 at both ends.
std::string_view TrimLine(std::string_view line);

// Characters from the second up to the first following space or ">" (or the end of the line),
// lower-cased in A to Z only. The first character is skipped unexamined.
std::string ReadTagName(std::string_view line);
// The same characters as written, before lower-casing.
std::string_view RawTagName(std::string_view line);

// The value after the first occurrence of name + "=": the character after "=" stands for the
// opening quote, and the value runs to the next apostrophe or the end of the line. When the
// attribute is absent the scan starts at character name.size() + 1 (from 0) all the same.
std::string_view ReadAttribute(std::string_view line, std::string_view name);
// Where ReadAttribute finds name + "=", or npos.
size_t FindAttribute(std::string_view line, std::string_view name);
// Where ReadAttribute starts the value: past the opening quote, or as if the name stood before
// the line when it is absent.
size_t ValueStart(std::string_view line, std::string_view name);
// The same from where FindAttribute found name + "=" (npos when it did not).
size_t ValueStartAt(size_t found, std::string_view name);
// The value as ReadAttribute reads it once the opening quote is skipped: from start to the next
// apostrophe or the end of the line, nothing when start is at or past the end.
std::string_view ReadValueFrom(std::string_view line, size_t start);

// The elements the loader acts on, told apart by ReadTagName's rules without building the name.
enum class Element { Input, Output, Gate, EndGate, EndNet, Other };
Element ClassifyElement(std::string_view line);
