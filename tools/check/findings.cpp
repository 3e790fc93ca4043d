/*
 * Keeps one table describing the checks, and finds an entry in it by name. The table gives each
 * check its severity, whether it is on by default, and a one-line summary, while the code that
 * detects a problem names its check by a plain string such as "vector-char". Nothing ties the two
 * at compile time, so a name must be spelled alike in both places. The lookup goes through the
 * table's accessor, so both functions work on the same entries.
 */
#include "tools/check/findings.h"

// The table is built on the first call and kept until the program ends, so a call from another
// file's static initializer also finds it filled. An entry sets severity and default separately:
// "grouping-line" and "passes" are Info and off, the others are on.
const std::vector<CheckInfo>& AllChecks() {
    static const std::vector<CheckInfo> checks = {
        {"first-line", Severity::Warning, true, "the first line, never read, holds an element"},
        {"unknown-element", Severity::Warning, true, "a line whose element the format does not have is skipped"},
        {"grouping-line", Severity::Info, false, "a line that groups gate blocks, such as <gates>, ignored between them"},
        {"section-ended", Severity::Warning, true, "a line ends a section early, and the lines after it are read otherwise"},
        {"unclosed-gate", Severity::Warning, true, "a gate block without </gate> takes in the lines after it"},
        {"ignored-element", Severity::Warning, true, "an element that means nothing where it stands is skipped"},
        {"net-end", Severity::Warning, true, "</net> missing or not honoured: inputs are never applied"},
        {"nul-byte", Severity::Warning, true, "a NUL byte ends the text: the lines after it are never read"},
        {"after-end", Severity::Warning, true, "lines after </net>, which are never read"},
        {"missing-attribute", Severity::Warning, true, "an input, output or gate line without its id or type"},
        {"attribute-case", Severity::Warning, true, "an attribute name in another case, which is not found"},
        {"attribute-inside", Severity::Warning, true, "the attribute is found inside a longer attribute name"},
        {"attribute-quote", Severity::Warning, true, "a value not written between apostrophes"},
        {"gate-type", Severity::Warning, true, "a type that looks like a gate kind is taken as a file name"},
        {"subnet-pins", Severity::Warning, true, "a sub-network gate whose pins differ from its file's"},
        {"no-output", Severity::Warning, true, "a gate that drives nothing"},
        {"not-without-input", Severity::Warning, true, "a not gate without an input never acts"},
        {"extra-pins", Severity::Warning, true, "pins a gate of its kind never uses"},
        {"undriven", Severity::Warning, true, "a wire read but driven by no gate and no input stays 2"},
        {"output-no-wire", Severity::Warning, true, "a net output that names no wire prints 2"},
        {"multiple-drivers", Severity::Warning, true, "a wire driven by several gates, or by a gate and an input"},
        {"own-input", Severity::Warning, true, "a gate that writes one of its own inputs"},
        {"name-case", Severity::Warning, true, "names that differ only in letter case are one wire"},
        {"duplicate-input", Severity::Warning, true, "two primary inputs of one name make two wires"},
        {"cycle", Severity::Warning, true, "gates that feed each other"},
        {"passes", Severity::Info, false, "gates listed against the signal flow: the passes a vector needs"},
        {"vector-short", Severity::Warning, true, "a vector line shorter than the inputs leaves inputs unknown"},
        {"vector-char", Severity::Warning, true, "a vector character other than 0 and 1 is taken as 1"},
        {"vector-cr", Severity::Warning, true, "a lone CR in a vector file is dropped"},
        {"vector-ctrl-z", Severity::Warning, true, "a Ctrl-Z ends a vector line, or the vector file"},
        {"vector-file", Severity::Warning, true, "no vector file FILE.in, but a file of a near name that gatesim does not read"},
        {"test-table", Severity::Error, true, "a test table whose names, widths or values gatesim --test refuses"},
        {"subnet-file", Severity::Error, true, "a sub-network file that cannot be read"},
        {"subnet-includes-itself", Severity::Error, true, "a sub-network file that includes itself"},
    };
    // Callers share this one const vector, which never grows after it is built, so references and
    // pointers into it stay valid between calls.
    return checks;
}

// Scans from the front and compares whole names, case included: "cycle" finds its entry, "Cycle"
// and "-Wcycle" do not. Were a name listed twice, the earlier entry would win.
const CheckInfo* FindCheck(const std::string& name) {
    for (const CheckInfo& check : AllChecks())
        if (name == check.name) return &check;
    // An unknown or empty name ends here, so a caller must test for null before reading the entry.
    return nullptr;
}
