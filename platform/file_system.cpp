/*
 * Wraps POSIX calls for opening files, writing at offsets and looking up paths and folders.
 * OpenFile hands back an errno value, which OpenInputFile turns into an exception; the other
 * opening and writing functions throw directly. The lookups don't throw for a failed system call:
 * they answer with nothing, an empty list or false, and AbsolutePath keeps the name relative.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/error.h"

FileHandle OpenInputFile(const std::string& name) {
    OpenedFile file;
    if (int error = OpenFile(name, file)) ThrowInOutError(error);
    return std::move(file.handle);
}

FileHandle OpenStandardInput() {
    // The duplicate shares its file offset with standard input, so reading through one moves the
    // other.
    int fd = ::dup(STDIN_FILENO);
    if (fd < 0) ThrowInOutError(errno);
    return FileHandle(fd);
}

FileHandle OpenForWritingAt(const std::string& name) {
    // With neither O_CREAT nor O_TRUNC, a missing file is an error and existing contents stay.
    FileHandle file(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.Get() < 0) ThrowInOutError(errno);
    return file;
}

size_t WriteFullyAt(const FileHandle& file, uint64_t offset, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may take only part: if 4 of 10 bytes at offset 100 go out, the next call writes 6
        // at 104. The descriptor's own offset doesn't move.
        ssize_t written =
            ::pwrite(file.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) ThrowInOutError(errno);
        // Without this, a write that makes no progress would repeat forever.
        if (written == 0) break;
        done += static_cast<size_t>(written);
    }
    return done;
}

void ReserveRoom(const FileHandle& file, uint64_t offset, uint64_t length) {
    // Mode 0 also grows the file when the range passes its end. A zero length fails with EINVAL,
    // so it throws.
    while (::fallocate(file.Get(), 0, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS) return;
        if (errno != EINTR) ThrowInOutError(errno);
    }
}

std::optional<uint64_t> RegularFileSize(const FileHandle& file) {
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(status.st_size);
}

std::string AbsolutePath(const std::string& name) {
    std::filesystem::path path(name);
    if (path.is_relative()) {
        std::error_code error;
        std::filesystem::path current = std::filesystem::current_path(error);
        if (!error) path = current / path;
    }
    // Folding works on the text alone: "/a/link/../b" becomes "/a/b" even where link points
    // elsewhere.
    return path.lexically_normal().string();
}

int OpenFile(const std::string& name, OpenedFile& opened) {
    FileHandle handle(OpenForReading(name));
    if (handle.Get() < 0) return errno;
    struct stat status {};
    if (::fstat(handle.Get(), &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    // opened is filled only after every check has passed, so a failure leaves it untouched.
    opened.handle = std::move(handle);
    opened.identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    opened.size = static_cast<size_t>(status.st_size);
    return 0;
}

std::optional<std::string> CurrentFolder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::optional<std::string> OwnExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (size <= 0) return std::nullopt;
        // readlink cuts a long path silently, so a result of all 4096 bytes may be incomplete and
        // is retried with 8192.
        if (static_cast<size_t>(size) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(size));
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

bool IsRegularFile(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsSpecialFile(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}
