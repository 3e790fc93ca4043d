// Files as the program's readers see them: which file a name opens, how large it is, and where
// relative names start from.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_files.h"

// Equal for every name and link of one file, so that a file can be recognised however it is named.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

struct OpenedFile {
    FileHandle handle;
    FileIdentity identity;
    size_t size = 0;
};

// Opens name for reading. A folder fails with EISDIR, as it would where folders cannot be opened.
// Returns 0, or the errno value of the failure.
int OpenFile(const std::string& name, OpenedFile& opened);

// OpenFile for a file read line by line: the handle, or EInOutError for the failure.
FileHandle OpenInputFile(const std::string& name);

// The current directory, or nothing when it cannot be told (it was removed, say).
std::optional<std::string> CurrentFolder();
// name taken against the current folder when relative, with "." and ".." steps folded away.
std::string AbsolutePath(const std::string& name);
// Makes folder the current directory; returns 0, or the errno value of the failure.
int SetCurrentFolder(const std::string& folder);

// The full path of the running program's file, or nothing where the system does not tell.
std::optional<std::string> OwnExecutablePath();

// The names of the entries of folder, "." and ".." left out, in no order; none when it cannot be
// read. For a message that names a file beside the one that was wanted.
std::vector<std::string> FolderEntries(const std::string& folder);
// Whether name is a regular file, links followed.
bool IsRegularFile(const std::string& name);
