/*
 * Builds the small pieces of text that messages are made of, and finds the known name nearest to a
 * misspelt one. NearestName sets a limit by the name's length and leaves the counting to
 * EditDistance, which gives up early.
 */
#include "tools/check/text.h"

#include <algorithm>

#include "tools/export/described_net.h"

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = Lower(c);
    return lowered;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string Plural(uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Ordinal(size_t n) {
    const char* suffix = "th";
    // 11 to 13 keep "th" in every hundred: 112 % 100 is 12, so the last digit is not looked at.
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

size_t EditDistance(const std::string& a, const std::string& b, size_t limit) {
    // Each edit changes the length by at most one, so the difference in length is already a lower
    // bound.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // One row serves for the whole table: diagonal keeps the value of the previous row at j -
        // 1, which row[j - 1] no longer holds.
        size_t diagonal = row[0];
        row[0] = i;
        size_t best = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
            diagonal = up;
            best = std::min(best, row[j]);
        }
        // Later rows cannot fall below the smallest value of this one.
        if (best > limit) return limit + 1;
    }
    return row[b.size()];
}

std::string NearestName(const std::string& name, const std::vector<std::string>& known) {
    std::string best;
    size_t bestDistance = 3;
    // One edit for short names, two for longer ones, never as many as the name has characters.
    size_t limit = name.size() <= 4 ? 1 : 2;
    for (const std::string& candidate : known) {
        size_t distance = EditDistance(name, candidate, limit);
        // Of equally near candidates the first stays. The last condition refuses a full
        // replacement: "a" and "b" are one edit apart, but only one character long.
        if (distance <= limit && distance < bestDistance && distance < std::max(name.size(), candidate.size())) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::string PlaceText(const DescribedFile& file, int line, size_t column) {
    return file.path + ":" + std::to_string(line) + ":" + std::to_string(column) + ":";
}
