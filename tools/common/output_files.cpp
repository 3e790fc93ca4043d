/*
 * Collects the files of a run in files_ and lets them take their names together in Commit. Open
 * and Write follow a target's links first, and shown_ remembers the name the user gave, so that
 * errors speak of that one.
 */
#include "tools/common/output_files.h"

#include <filesystem>

#include "platform/console.h"
#include "tools/common/tool_error.h"

namespace {

EBadInput CannotWrite(const std::string& target, const EError& error) {
    return EBadInput(target, 0, "cannot write: " + error.Message());
}

}  // namespace

std::string FollowedLinks(const std::string& target) {
    namespace fs = std::filesystem;
    fs::path path = target;
    std::error_code error;
    // As many links as the system itself follows before it gives up with ELOOP.
    for (int hop = 0; hop < 40 && fs::is_symlink(path, error); ++hop) {
        // A relative link counts from the folder that holds it: out/x pointing to y gives out/y.
        // If a link cannot be read, the target is returned as given.
        fs::path link = fs::read_symlink(path, error);
        if (error) return target;
        path = link.is_absolute() ? link : (path.parent_path() / link).lexically_normal();
    }
    return path.string();
}

int OutputFiles::Open(const std::string& target) {
    try {
        ReplacedFile& file = files_.Add(FollowedLinks(target));
        shown_[file.Target()] = target;
        return file.Fd();
    } catch (const EInOutError& error) {
        throw CannotWrite(target, error);
    }
}

void OutputFiles::Write(const std::string& target, std::string_view text) {
    int fd = Open(target);
    try {
        ConsoleOutput output(fd, Passing::InBlocks);
        output.Write(text);
        // Flushed inside the try, so that a failed write is reported under the target's name.
        output.Flush();
    } catch (const EInOutError& error) {
        throw CannotWrite(target, error);
    }
}

void OutputFiles::Commit() {
    try {
        files_.Commit();
    } catch (const EInOutError& error) {
        throw CannotWrite(shown_.at(files_.Failed()), error);
    }
}
