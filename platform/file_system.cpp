/*
 * Wraps the system's file and folder calls for callers that want plain values back. OpenFile
 * reports failure as an errno value, which OpenInputFile turns into an exception, and it fills its
 * result only after the opened handle has been examined.
 */
#include "platform/file_system.h"

#include <dirent.h>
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

std::string AbsolutePath(const std::string& name) {
    std::filesystem::path path(name);
    if (path.is_relative()) {
        std::error_code error;
        std::filesystem::path current = std::filesystem::current_path(error);
        // Without a current folder the name stays relative.
        if (!error) path = current / path;
    }
    // Works on the text alone: a/../b becomes b even where a is a link to elsewhere.
    return path.lexically_normal().string();
}

int OpenFile(const std::string& name, OpenedFile& opened) {
    FileHandle handle(OpenForReading(name));
    if (handle.Get() < 0) return errno;
    struct stat status {};
    // Asks about the open handle, not the name, so identity and size belong to the file that was
    // opened even if the name has since passed to another.
    if (::fstat(handle.Get(), &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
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

int SetCurrentFolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0 ? 0 : errno; }

std::optional<std::string> OwnExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (size <= 0) return std::nullopt;
        // readlink cuts a long target without an error, so a full buffer may hold only part of it:
        // 4096 bytes of 4096 lead to another try with 8192.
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
