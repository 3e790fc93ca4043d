// Files as the program's readers see them: which file a name opens, how large it is, and where
// relative names start from.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load/file_identity.h"
#include "platform/text_files.h"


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
// Standard input under a handle of its own, which closing leaves standard input open; EInOutError
// for the failure.
FileHandle OpenStandardInput();

// An existing file opened for writing at offsets, as it is; EInOutError for the failure.
FileHandle OpenForWritingAt(const std::string& name);
// Writes bytes at offset, however many writes it takes; returns how many went out before a write
// wrote none. EInOutError for the failure.
size_t WriteFullyAt(const FileHandle& file, uint64_t offset, std::string_view bytes);
// Has the file system set aside the room of length bytes from offset, so that a full disk shows
// before they are written; does nothing where the file system cannot. EInOutError for the failure.
void ReserveRoom(const FileHandle& file, uint64_t offset, uint64_t length);
// The size of the open file when it is a regular one; nothing for a pipe, a terminal, a device.
std::optional<uint64_t> RegularFileSize(const FileHandle& file);

// The current directory, or nothing when it cannot be told (it was removed, say).
std::optional<std::string> CurrentFolder();
// name taken against the current folder when relative, with "." and ".." steps folded away.
std::string AbsolutePath(const std::string& name);

// The full path of the running program's file, or nothing where the system does not tell.
std::optional<std::string> OwnExecutablePath();

// The names of the entries of folder, "." and ".." left out, in no order; none when it cannot be
// read. For a message that names a file beside the one that was wanted.
std::vector<std::string> FolderEntries(const std::string& folder);
// Whether name is a regular file, links followed.
bool IsRegularFile(const std::string& name);
// Whether name, links followed, is there and is neither a regular file nor a folder: a terminal, a
// pipe, a device.
bool IsSpecialFile(const std::string& name);
