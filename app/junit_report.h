// The results of a test table as JUnit XML, one test case per row, for CI services and graders.
// Test cases are written as they come; the counts, known only at the end, go into room kept for
// them in the opening tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/replaced_file.h"

class JUnitReport {
public:
    // suite: the table's name; className: the net's. Writes into file, which the caller commits.
    JUnitReport(ReplacedFile& file, std::string_view suite, std::string_view className);
    void Passed(std::string_view name);
    // message: what differs; text: the whole failure line.
    void Failed(std::string_view name, std::string_view message, std::string_view text);
    // Writes the counts and the closing tags; throws EInOutError when they cannot be written.
    void Finish(double seconds);

private:
    void Case(std::string_view name);
    ReplacedFile& file_;
    std::string className_;
    std::string suite_;
    std::optional<ConsoleOutput> output_;
    std::string held_;  // the cases, for a target that cannot be written at a place (a pipe)
    size_t tests_ = 0;
    size_t failures_ = 0;
};

// text with the five characters XML reserves written as references, and control characters
// other than tab, LF and CR, which XML 1.0 cannot hold, as U+FFFD.
std::string XmlEscaped(std::string_view text);
