/*
 * Makes wire names fit for the description format and distinct under case folding.
 * AssignCarriedNames goes over the names twice with one shared set of folded names: first for
 * source names that can stay, then for the rest.
 */
#include "tools/import/wire_renamer.h"

#include <unordered_set>

namespace {

bool Carried(char c) {
    auto code = static_cast<unsigned char>(c);
    return code > 32 && code < 127 && c != '\'' && c != '"' && c != '<' && c != '>';
}

}  // namespace

std::string CarriedName(const std::string& name) {
    if (name.empty()) return "_";
    std::string carried = name;
    for (char& c : carried)
        if (!Carried(c)) c = '_';
    return carried;
}

std::string FoldedName(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

std::vector<std::string> AssignCarriedNames(const std::vector<std::string>& names,
                                            const std::vector<bool>& generated, std::vector<Rename>& renames) {
    std::vector<std::string> result(names.size());
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < names.size(); ++i) {
        // A generated name waits for the second pass even when it could stay, so it cannot take a
        // name from the source.
        if (generated[i] || CarriedName(names[i]) != names[i]) continue;
        if (taken.insert(FoldedName(names[i])).second) result[i] = names[i];
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // Empty means not yet named; a kept name is never empty, because CarriedName turns "" into
        // "_".
        if (!result[i].empty()) continue;
        std::string base = CarriedName(names[i]);
        std::string candidate = base;
        // With "a b" and "a_b", the second keeps its name and the first becomes "a_b_1".
        for (int suffix = 1; !taken.insert(FoldedName(candidate)).second; ++suffix)
            candidate = base + "_" + std::to_string(suffix);
        result[i] = candidate;
        if (!generated[i]) renames.push_back({names[i], candidate});
    }
    return result;
}
