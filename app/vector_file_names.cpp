/*
 * Derives the name of a description's default vector file and, when no such file exists, looks
 * through the description's folder for likely misnamings of it. Candidates are built in lower case
 * and each folder entry is folded before it is compared.
 */
#include "app/vector_file_names.h"

#include <algorithm>

#include "platform/file_system.h"

namespace {

// As wire names are compared: only A to Z fold.
std::string Folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace

std::string DefaultVectorFileName(const std::string& description) { return description + ".in"; }

std::vector<std::string> NearVectorFileNames(const std::string& description) {
    size_t slash = description.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : description.substr(0, slash + 1);
    std::string own = description.substr(folder.size());
    std::string wanted = DefaultVectorFileName(own);
    // A leading dot starts a hidden name, not an extension.
    size_t dot = own.find_last_of('.');
    // Without an extension the stem is the whole name and the candidates repeat, but each entry is
    // still tested once, so no result is doubled.
    std::string stem = dot == std::string::npos || dot == 0 ? own : own.substr(0, dot);
    std::vector<std::string> meant{Folded(wanted), Folded(stem + ".in")};
    meant.push_back(meant[0] + ".txt");
    meant.push_back(meant[1] + ".txt");

    std::vector<std::string> entries = FolderEntries(folder.empty() ? "." : folder);
    // This comparison is exact, so a default name in other letter case does not end the search but
    // is reported as near.
    if (std::find(entries.begin(), entries.end(), wanted) != entries.end()) return {};
    std::vector<std::string> near;
    for (const std::string& entry : entries) {
        // The description can match its own candidates: "mux2.in" has the stem "mux2", which gives
        // "mux2.in" again.
        if (entry == own || std::find(meant.begin(), meant.end(), Folded(entry)) == meant.end()) continue;
        if (IsRegularFile(folder + entry)) near.push_back(folder + entry);
    }
    std::sort(near.begin(), near.end());
    return near;
}
