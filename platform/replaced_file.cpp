#include "platform/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/error.h"

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside target that no other file has, for a moment: it is made with O_EXCL.
std::string TemporaryName(const std::string& target, const char* suffixEnd = ".tmp") {
    static std::mt19937_64 random{std::random_device{}()};
    size_t slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[17];
    constexpr char kDigits[] = "0123456789abcdef";
    uint64_t bits = random();
    for (int i = 0; i < 16; ++i) suffix[i] = kDigits[(bits >> (4 * i)) & 15];
    suffix[16] = '\0';
    return folder + "." + base + "." + suffix + suffixEnd;
}

int OpenNamedTemporary(const std::string& target, std::string& name, const char* suffixEnd = ".tmp") {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(target, suffixEnd);
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Links from to a fresh name beside target; returns 0, or the errno value of the failure.
int LinkUnderTemporaryName(const std::string& from, int flags, const std::string& target, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(target);
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), flags) == 0) return 0;
        if (errno != EEXIST) break;
    }
    int error = errno;
    name.clear();
    return error;
}

}  // namespace

ReplacedFile::ReplacedFile(const std::string& target, WaitingName waiting) : target_(target) {
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) ThrowInOutError(EISDIR);
        if (!S_ISREG(status.st_mode)) {
            int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) ThrowInOutError(errno);
            file_ = FileHandle(fd);
            direct_ = true;
            return;
        }
    }
    int fd = -1;
    if (waiting == WaitingName::Part) {
        fd = OpenNamedTemporary(target, named_, ".part");
    } else {
        // Without a name, nothing is left behind even by a run that is killed. Open for reading as
        // well, so that it can be mapped.
        fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            fd = OpenNamedTemporary(target, named_);
    }
    if (fd < 0) ThrowInOutError(errno);
    file_ = FileHandle(fd);
}

ReplacedFile::~ReplacedFile() {
    if (!committed_ && !named_.empty()) ::unlink(named_.c_str());
}

void ReplacedFile::Commit() {
    Keep();
    Publish();
}

void ReplacedFile::Keep() {
    if (direct_ || file_.Get() < 0) return;
    if (named_.empty()) {
        // linkat cannot replace a file; the fresh link is renamed over the target.
        std::string self = "/proc/self/fd/" + std::to_string(file_.Get());
        if (int error = LinkUnderTemporaryName(self, AT_SYMLINK_FOLLOW, target_, named_)) ThrowInOutError(error);
    }
    // A network file system may report a full disk only when the file is closed.
    if (::close(file_.Release()) != 0) ThrowInOutError(errno);
}

void ReplacedFile::Publish() {
    if (!direct_ && ::rename(named_.c_str(), target_.c_str()) != 0) ThrowInOutError(errno);
    committed_ = true;
}

ReplacedFile& ReplacedFiles::Add(const std::string& target) {
    files_.push_back(std::make_unique<ReplacedFile>(target));
    return *files_.back();
}

void ReplacedFiles::Commit() {
    for (const auto& file : files_) {
        try {
            file->Keep();
        } catch (const EInOutError&) {
            failed_ = file->Target();
            throw;
        }
    }
    PublishAll();
}

// What each target held is kept under a second name until every rename is done, so that a rename
// that fails can put back the targets renamed before it.
void ReplacedFiles::PublishAll() {
    std::vector<std::string> earlier(files_.size());
    std::vector<bool> absent(files_.size(), false);
    auto dropEarlier = [&earlier] {
        for (std::string& name : earlier)
            if (!name.empty()) ::unlink(name.c_str());
    };
    for (size_t i = 0; files_.size() > 1 && i < files_.size(); ++i) {
        if (files_[i]->Direct()) continue;
        int error = LinkUnderTemporaryName(files_[i]->Target(), 0, files_[i]->Target(), earlier[i]);
        absent[i] = error == ENOENT;
        // On a file system without hard links a failed rename cannot be undone.
        if (error == ENOENT || error == EPERM || error == EOPNOTSUPP) continue;
        if (error != 0) {
            dropEarlier();
            failed_ = files_[i]->Target();
            ThrowInOutError(error);
        }
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        try {
            files_[i]->Publish();
        } catch (const EInOutError&) {
            failed_ = files_[i]->Target();
            for (size_t k = 0; k < i; ++k) {
                if (files_[k]->Direct()) continue;
                const char* target = files_[k]->Target().c_str();
                if (absent[k])
                    ::unlink(target);
                else if (!earlier[k].empty() && ::rename(earlier[k].c_str(), target) == 0)
                    earlier[k].clear();
            }
            dropEarlier();
            throw;
        }
    }
    dropEarlier();
}
