#include "platform/text_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.h"

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

FileHandle::~FileHandle() { Close(); }

void FileHandle::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int OpenForReading(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

BlockReader::BlockReader(FileHandle file, size_t blockSize)
    : file_(std::move(file)), block_(new char[blockSize]), capacity_(blockSize) {}

BlockReader::BlockReader(int fd, uint64_t begin, size_t blockSize)
    : positioned_(fd), offset_(begin), block_(new char[blockSize]), capacity_(blockSize) {}

void BlockReader::MakeCancellable() {
    wake_ = FileHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake_.Get() < 0) ThrowInOutError(errno);
}

void BlockReader::CancelReads() {
    if (wake_.Get() < 0) return;
    uint64_t one = 1;
    while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool BlockReader::Fill() {
    start_ += size_;
    size_ = 0;
    if (atEnd_) return false;
    if (positioned_ >= 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(capacity_, left_));
        while (size_ < want) {
            ssize_t got = ::pread(positioned_, block_.get() + size_, want - size_, static_cast<off_t>(offset_ + size_));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ThrowInOutError(errno);
            if (got == 0) break;
            size_ += static_cast<size_t>(got);
        }
        offset_ += size_;
        left_ -= size_;
        if (size_ < capacity_) atEnd_ = true;
        return size_ > 0;
    }
    // Reading on until the block is full sees a small file end, and closes it, before the
    // sub-networks below it load: deep nesting must not run out of file descriptors.
    while (size_ < capacity_) {
        if (left_ == 0) {
            atEnd_ = true;
            break;
        }
        if (wake_.Get() >= 0) {
            pollfd waits[2] = {{file_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                ThrowInOutError(errno);
            }
            if (waits[1].revents != 0) {
                atEnd_ = true;
                size_ = 0;
                break;
            }
        }
        size_t room = static_cast<size_t>(std::min<uint64_t>(capacity_ - size_, left_));
        ssize_t got = ::read(file_.Get(), block_.get() + size_, room);
        if (got > 0) {
            size_ += static_cast<size_t>(got);
            left_ -= static_cast<uint64_t>(got);
            // Lines that another process writes go on as they come.
            if (wake_.Get() >= 0) break;
        } else if (got == 0) {
            atEnd_ = true;
            file_.Close();
            break;
        } else if (errno != EINTR) {
            ThrowInOutError(errno);
        }
    }
    return size_ > 0;
}

namespace {

// A small file is read whole in one block.
constexpr size_t kSmallestBlock = 256;

// A block no larger than a regular file of bytes needs: a fresh MiB for a file of a few lines
// costs more to map and clear than reading the file does.
size_t BlockFor(uint64_t bytes, size_t blockSize) {
    return static_cast<size_t>(std::min<uint64_t>(blockSize, std::max<uint64_t>(bytes + 1, kSmallestBlock)));
}

}  // namespace

// A file that can keep a read waiting on another process gets reads that can be cancelled.
BlockReader StreamReader(FileHandle file, size_t blockSize) {
    struct stat status {};
    bool regular = file.Get() >= 0 && ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode);
    bool waits = file.Get() >= 0 && !regular;
    if (regular) blockSize = BlockFor(static_cast<uint64_t>(status.st_size), blockSize);
    // A read of a pipe gives at most what the pipe holds.
    if (int held = S_ISFIFO(status.st_mode) ? ::fcntl(file.Get(), F_GETPIPE_SZ) : -1; held > 0)
        blockSize = std::min(blockSize, static_cast<size_t>(held));
    BlockReader reader(std::move(file), blockSize);
    if (waits) reader.MakeCancellable();
    return reader;
}

namespace {

FileHandle SeekTo(FileHandle file, uint64_t offset) {
    if (::lseek(file.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) ThrowInOutError(errno);
    return file;
}

}  // namespace

BlockReader RangeReader(FileHandle file, uint64_t begin, uint64_t end, size_t blockSize) {
    BlockReader reader(SeekTo(std::move(file), begin), BlockFor(end - begin, blockSize));
    reader.Limit(end - begin);
    return reader;
}

BlockReader RangeReader(int fd, uint64_t begin, uint64_t end, size_t blockSize) {
    BlockReader reader(fd, begin, BlockFor(end - begin, blockSize));
    reader.Limit(end - begin);
    return reader;
}

namespace {

// Reads until size bytes, the end of the file or a failure, whose errno goes to error (0 for none).
size_t ReadUntilDone(int fd, uint64_t offset, char* data, size_t size, int& error) {
    size_t done = 0;
    error = 0;
    while (done < size) {
        ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace

size_t ReadAt(const FileHandle& file, uint64_t offset, char* data, size_t size) {
    int error = 0;
    return ReadUntilDone(file.Get(), offset, data, size, error);
}

size_t ReadFullyAt(const FileHandle& file, uint64_t offset, char* data, size_t size) {
    return ReadFullyAt(file.Get(), offset, data, size);
}

size_t ReadFullyAt(int fd, uint64_t offset, char* data, size_t size) {
    int error = 0;
    size_t done = ReadUntilDone(fd, offset, data, size, error);
    if (error) ThrowInOutError(error);
    return done;
}

