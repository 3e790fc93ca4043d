// The wording gatesim-check's messages share: names in apostrophes, counts with their noun,
// places as file:line:column, and the nearest of known names to a misspelt one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DescribedFile;

// Lower case as the loader folds element names: only A to Z change.
char Lower(char c);
std::string Lowered(std::string_view text);

std::string Quoted(std::string_view text);
// "1 line", "2 lines".
std::string Plural(uint64_t count, std::string_view one, std::string_view many);
// "1st", "2nd", "11th".
std::string Ordinal(size_t n);

// The edits between a and b without regard to case, or limit + 1 once they are more than limit.
size_t EditDistance(const std::string& a, const std::string& b, size_t limit);
// Names close to a misspelt one, for "did you mean": the nearest within two edits, or "".
std::string NearestName(const std::string& name, const std::vector<std::string>& known);

// "file:line:column:", as a step of an explanation starts.
std::string PlaceText(const DescribedFile& file, int line, size_t column);
