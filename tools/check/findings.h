// What gatesim-check reports: findings in the form compilers give theirs, each with a place in a
// file, the name of the check that made it, notes that point at related places, and fix-its.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

enum class Severity { Error, Warning, Info };

// A run of characters on one line of a file the check read. Columns count bytes from 1; line 0
// stands for the file as a whole, length 0 for a point.
struct Place {
    size_t file = 0;  // index into the run's file table
    int line = 0;
    size_t column = 0;
    size_t length = 0;
};

struct Note {
    Place place;
    std::string message;
};

// Replace place (a point inserts) with text.
struct FixIt {
    Place place;
    std::string text;
};

struct Finding {
    Severity severity = Severity::Warning;
    std::string check;  // the name after -W
    Place place;
    std::string message;
    std::vector<Note> notes;
    std::vector<FixIt> fixIts;
    // The places that the text sums up ("and 4 more gate blocks not read, from here on", "the 6 lines
    // after </net>"), so that an editor can mark every one: notes of their own in JSON and SARIF,
    // after the others.
    std::vector<Note> covered;
};

struct CheckInfo {
    const char* name;
    Severity severity;  // before -Werror
    bool onByDefault;
    const char* summary;
};

// Every check, in the order the help lists them.
const std::vector<CheckInfo>& AllChecks();
const CheckInfo* FindCheck(const std::string& name);

// The files a run read, by the index that places use.
struct CheckedFile {
    std::string name;      // as findings show it: as given, or as a gate's type names it
    std::string fullPath;  // what was opened
    bool vectors = false;  // a vector file, read by its own line rules
    // The text of the one line its findings point at, shown as it is rather than read again: for a
    // vector line given on the command line.
    std::optional<std::string> line;
};

// Collects findings as the checks make them.
class FindingSink {
public:
    virtual ~FindingSink() = default;
    virtual void Add(Finding finding) = 0;
};
