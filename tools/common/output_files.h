// The files a tool's run writes, whole or not at all together: each is written under no name beside
// its target, and all take their names only when the run has succeeded, as gatesim's OUT does.
#pragma once

#include <string>
#include <string_view>

#include "platform/replaced_file.h"

class OutputFiles {
public:
    // The descriptor that target's bytes go to. Throws EBadInput naming target and the reason.
    int Open(const std::string& target);
    // Opens target and writes text to it.
    void Write(const std::string& target, std::string_view text);
    // Gives every file its name; throws EBadInput naming the file that could not be kept, and then
    // every target is as it was.
    void Commit();

private:
    ReplacedFiles files_;
};
