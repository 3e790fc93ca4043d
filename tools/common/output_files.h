// The files a tool's run writes, whole or not at all together: each is written under no name beside
// its target, and all take their names only when the run has succeeded, as gatesim's OUT does.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/replaced_file.h"

// The file that target names once its symbolic links are followed, a dangling one's too: the tools
// have always written through links, and a file replaced whole must be replaced where it lives.
std::string FollowedLinks(const std::string& target);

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
    std::map<std::string, std::string> shown_;  // each file's name as the tool was given it
};
