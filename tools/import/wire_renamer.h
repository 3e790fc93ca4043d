// Names that the description format carries. A wire name stands between apostrophes on a line of
// its own and is looked up without regard to ASCII letter case, so an apostrophe, white space or
// control characters, bytes beyond ASCII and names that fold together must not reach a file.
#pragma once

#include <string>
#include <vector>

// The name with every character the format cannot carry replaced by "_"; "_" for an empty name.
std::string CarriedName(const std::string& name);

struct Rename {
    std::string from;
    std::string to;
};

// Gives each name a carried one, unique without regard to ASCII case. Names are visited in the
// given order: a source name that is already carried and not yet taken keeps itself, so the first
// of two names that fold together wins; every other name gets its carried form, with "_1", "_2", ...
// appended until it is free. Renames of names not marked generated are listed.
std::vector<std::string> AssignCarriedNames(const std::vector<std::string>& names,
                                            const std::vector<bool>& generated, std::vector<Rename>& renames);

// Upper-cases A to Z only, as the loader compares names.
std::string FoldedName(const std::string& name);
