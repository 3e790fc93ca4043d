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
std::string TemporaryName(const std::string& target) {
    static std::mt19937_64 random{std::random_device{}()};
    size_t slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[17];
    constexpr char kDigits[] = "0123456789abcdef";
    uint64_t bits = random();
    for (int i = 0; i < 16; ++i) suffix[i] = kDigits[(bits >> (4 * i)) & 15];
    suffix[16] = '\0';
    return folder + "." + base + "." + suffix + ".tmp";
}

int OpenNamedTemporary(const std::string& target, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(target);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

ReplacedFile::ReplacedFile(const std::string& target) : target_(target) {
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
    // Without a name, nothing is left behind even by a run that is killed.
    int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        fd = OpenNamedTemporary(target, named_);
    if (fd < 0) ThrowInOutError(errno);
    file_ = FileHandle(fd);
}

ReplacedFile::~ReplacedFile() {
    if (!committed_ && !named_.empty()) ::unlink(named_.c_str());
}

void ReplacedFile::Commit() {
    if (direct_) {
        committed_ = true;
        return;
    }
    if (named_.empty()) {
        // linkat cannot replace a file; the fresh link is renamed over the target.
        std::string link;
        std::string self = "/proc/self/fd/" + std::to_string(file_.Get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            link = TemporaryName(target_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            if (errno != EEXIST) ThrowInOutError(errno);
            link.clear();
        }
        if (link.empty()) ThrowInOutError(EEXIST);
        named_ = link;
    }
    // A network file system may report a full disk only when the file is closed.
    if (::close(file_.Release()) != 0) ThrowInOutError(errno);
    if (::rename(named_.c_str(), target_.c_str()) != 0) ThrowInOutError(errno);
    committed_ = true;
}
