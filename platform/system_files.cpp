#include "platform/system_files.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "load/loader.h"
#include "load/sharded_load.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace {

class HandleBytes : public FileBytes {
public:
    explicit HandleBytes(FileHandle file) : file_(std::move(file)) {}
    size_t ReadAt(uint64_t offset, char* data, size_t size) override {
        return ReadFullyAt(file_, offset, data, size);
    }

private:
    FileHandle file_;
};

}  // namespace

std::unique_ptr<FileBytes> BytesOf(FileHandle file) { return std::make_unique<HandleBytes>(std::move(file)); }

std::string SystemFiles::FullPathOf(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (!folder_) folder_ = CurrentFolder().value_or("");
    if (folder_->empty()) return name;
    return *folder_ + (folder_->back() == '/' ? "" : "/") + name;
}

// The full path is what messages name, so it is also what is opened: an empty type names the
// folder itself, and fails as a folder does.
DescriptionFile SystemFiles::Open(const std::string& fullPath) {
    OpenedFile file;
    if (int error = OpenFile(fullPath, file)) throw EFOpenError(fullPath, error);
    DescriptionFile opened;
    opened.identity = file.identity;
    opened.size = file.size;
    opened.file = BytesOf(std::move(file.handle));
    opened.readOnThreads = &LoadSharded;
    return opened;
}

void LoadNet(TNet& net, const std::string& fileName, LoadObserver* observer) {
    SystemFiles files;
    LoadNet(net, fileName, files, observer);
}

int FolderOfFile(const std::string& fileName, std::string& folder) {
    std::filesystem::path path(fileName);
    std::string named = path.has_parent_path() ? path.parent_path().string() : ".";
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(named.c_str(), nullptr), &std::free);
    if (!resolved) return errno;
    // What changing there would refuse besides: no folder, or one that cannot be searched.
    std::error_code error;
    if (!std::filesystem::is_directory(resolved.get(), error)) return ENOTDIR;
    if (::access(resolved.get(), X_OK) != 0) return errno;
    folder = resolved.get();
    return 0;
}
