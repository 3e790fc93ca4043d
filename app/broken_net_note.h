// After a command-line run: one note on standard error when the results look like those of a
// broken description, sending the reader to gatesim-check. The signs are facts that the loaded net
// holds and the run's result lines show; the format's rules are not read a second time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sim/net.h"

// Looks at the result lines as the run writes them, until one output is seen known.
class ResultWatch {
public:
    void See(std::string_view bytes) {
        if (!anyKnown_) anyKnown_ = bytes.find_first_of("01") != std::string_view::npos;
    }
    // Whether some output was 0 or 1 on some line.
    bool AnyKnown() const { return anyKnown_; }

private:
    bool anyKnown_ = false;
};

// The note's line, ended by LF, for a run of lines vector lines on net, the description named
// netAsGiven on the command line; nothing when no sign shows.
std::optional<std::string> BrokenNetNote(const TNet& net, size_t lines, bool anyKnown, const std::string& netAsGiven);
