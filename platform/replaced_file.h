// A file, or a set of files, written whole or not at all: the bytes go to a file without a name in
// the target's folder, which takes the target's name only when the writer commits it. A run that
// fails or is killed before then leaves the target as it was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/text_files.h"

// Where the bytes wait for their commit.
enum class WaitingName {
    None,  // in a file without a name where the file system has them, so that even a kill leaves none
    Part,  // under ".TARGET.RANDOM.part" from the start, for writers that open the file by its name
};

class ReplacedFile {
public:
    // Throws EInOutError when the target's folder cannot take a file. A target that exists and is
    // not a regular file (a terminal, a pipe, /dev/null) is written directly.
    explicit ReplacedFile(const std::string& target, WaitingName waiting = WaitingName::None);
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;
    // Removes what was written unless committed.
    ~ReplacedFile();

    int Fd() const { return file_.Get(); }
    // Gives the written bytes the target's name, replacing any file of that name; throws
    // EInOutError when the file system reports that they could not all be kept.
    void Commit();

    // Commit in two steps, for files that take their names together: Keep gives the bytes a name
    // of their own beside the target and closes the file, where a full disk shows; Publish renames.
    void Keep();
    void Publish();
    const std::string& Target() const { return target_; }
    // The name the bytes wait under; empty while they have none, or when they go to the target.
    const std::string& Waiting() const { return named_; }
    bool Direct() const { return direct_; }

private:
    std::string target_;
    std::string named_;  // the temporary's name, where it has to have one
    FileHandle file_;
    bool direct_ = false;
    bool committed_ = false;
};

// The files of one run, written whole or not at all together: none takes its name until every one
// has been kept whole, and a rename that fails puts back the files renamed before it.
class ReplacedFiles {
public:
    // Throws EInOutError as ReplacedFile does.
    ReplacedFile& Add(const std::string& target);
    // Throws EInOutError; Failed() then tells the target it was for.
    void Commit();
    const std::string& Failed() const { return failed_; }

private:
    void PublishAll();
    std::vector<std::unique_ptr<ReplacedFile>> files_;
    std::string failed_;
};
