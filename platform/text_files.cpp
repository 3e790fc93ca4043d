#include "platform/text_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    : file_(std::move(file)), block_(new char[blockSize]), data_(block_.get()), capacity_(blockSize) {}

BlockReader::BlockReader(std::unique_ptr<FileBytes> file, size_t blockSize)
    : bytes_(std::move(file)), block_(new char[blockSize]), data_(block_.get()), capacity_(blockSize) {}

BlockReader::BlockReader(std::string_view bytes)
    : data_(bytes.data()), capacity_(bytes.size()), size_(bytes.size()), atEnd_(true) {}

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
    size_ = 0;
    if (atEnd_) return false;
    if (bytes_) {
        size_ = bytes_->ReadAt(offset_, block_.get(), capacity_);
        offset_ += size_;
        // Seeing the end closes the file before the sub-networks below it load, as below.
        if (size_ < capacity_) {
            atEnd_ = true;
            bytes_.reset();
        }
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

// The first LF, CR or third stop character at or after from, or size.
template <char Third>
size_t FindLineStop(const char* data, size_t from, size_t size) {
    size_t i = from;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), third = _mm_set1_epi8(Third);
    for (; i + 16 <= size; i += 16) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chars, lf), _mm_cmpeq_epi8(chars, cr)),
                                     _mm_cmpeq_epi8(chars, third));
        if (int mask = _mm_movemask_epi8(stops); mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < size && data[i] != '\n' && data[i] != '\r' && data[i] != Third) ++i;
    return i;
}

template size_t FindLineStop<'\0'>(const char*, size_t, size_t);
template size_t FindLineStop<'\x1a'>(const char*, size_t, size_t);

namespace {

// A small file is read whole in one block.
constexpr size_t kSmallestBlock = 256;

// A block no larger than a regular file of bytes needs: a fresh MiB for a file of a few lines
// costs more to map and clear than reading the file does.
size_t BlockFor(uint64_t bytes, size_t blockSize) {
    return static_cast<size_t>(std::min<uint64_t>(blockSize, std::max<uint64_t>(bytes + 1, kSmallestBlock)));
}

}  // namespace

size_t DescriptionBlockSize(size_t fileSize) { return BlockFor(fileSize, kReadBlockBytes); }

DescriptionLines::DescriptionLines(FileHandle file, size_t blockSize) : reader_(std::move(file), blockSize) {}

DescriptionLines::DescriptionLines(std::unique_ptr<FileBytes> file, size_t blockSize)
    : reader_(std::move(file), blockSize) {}

DescriptionLines::DescriptionLines(std::string_view bytes) : reader_(bytes) {}

bool DescriptionLines::AtEnd() {
    if (pos_ < reader_.Size()) return false;
    pos_ = 0;
    return !reader_.Fill();
}

bool DescriptionLines::NextInBlock(std::string_view& line) {
    const char* data = reader_.Data();
    size_t size = reader_.Size();
    // Whatever needs more than this block, or ends the text, is left to Next.
    if (ended_ || pos_ >= size || data[pos_] == '\0') return false;
    size_t end = FindLineStop<'\0'>(data, pos_, size);
    if (end == size || data[end] == '\0' || (data[end] == '\r' && end + 1 == size)) return false;
    line = std::string_view(data + pos_, end - pos_);
    pos_ = end + 1;
    if (data[end] == '\r' && data[pos_] == '\n') ++pos_;
    return true;
}

bool DescriptionLines::Next(std::string_view& line) {
    if (ended_ || AtEnd()) return false;
    if (reader_.Data()[pos_] == '\0') {
        ended_ = true;
        nul_ = Nul::LineStart;
        return false;
    }
    carry_.clear();
    bool carried = false;
    for (;;) {
        const char* data = reader_.Data();
        size_t size = reader_.Size();
        size_t end = FindLineStop<'\0'>(data, pos_, size);
        std::string_view text(data + pos_, end - pos_);
        if (end == size) {
            carry_.append(text);
            carried = true;
            pos_ = size;
            if (AtEnd()) break;
            continue;
        }
        if (carried) {
            carry_.append(text);
        } else {
            line = text;
        }
        pos_ = end;
        char stop = data[pos_];
        if (stop == '\0') {
            ended_ = true;
            nul_ = Nul::InLine;
            if (carried) line = carry_;
            return true;
        }
        if (stop == '\r') ++pos_;
        // The LF that may follow the CR can lie in the next block, which replaces this one.
        if (pos_ == size) {
            if (!carried) {
                carry_.assign(text);
                carried = true;
            }
            if (AtEnd()) break;
        }
        if (reader_.Data()[pos_] == '\n') ++pos_;
        if (carried) line = carry_;
        return true;
    }
    line = carry_;
    return true;
}

namespace {

// A file that can keep a read waiting on another process gets reads that can be cancelled.
BlockReader ReaderOf(FileHandle file, size_t blockSize) {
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

}  // namespace

VectorLines::VectorLines(FileHandle file, size_t blockSize) : reader_(ReaderOf(std::move(file), blockSize)) {}

namespace {

FileHandle SeekTo(FileHandle file, uint64_t offset) {
    if (::lseek(file.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) ThrowInOutError(errno);
    return file;
}

}  // namespace

VectorLines::VectorLines(FileHandle file, uint64_t begin, uint64_t end, size_t blockSize)
    : reader_(SeekTo(std::move(file), begin), BlockFor(end - begin, blockSize)) {
    reader_.Limit(end - begin);
}

namespace {

// Reads until size bytes, the end of the file or a failure, whose errno goes to error (0 for none).
size_t ReadUntilDone(const FileHandle& file, uint64_t offset, char* data, size_t size, int& error) {
    size_t done = 0;
    error = 0;
    while (done < size) {
        ssize_t got = ::pread(file.Get(), data + done, size - done, static_cast<off_t>(offset + done));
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
    return ReadUntilDone(file, offset, data, size, error);
}

size_t ReadFullyAt(const FileHandle& file, uint64_t offset, char* data, size_t size) {
    int error = 0;
    size_t done = ReadUntilDone(file, offset, data, size, error);
    if (error) ThrowInOutError(error);
    return done;
}

uint64_t NextLineStart(int fd, uint64_t from, uint64_t size) {
    if (from == 0) return 0;
    // A line starts just after an LF, so the search begins one byte early.
    char block[1 << 16];
    for (uint64_t at = from - 1; at < size;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof block, size - at));
        ssize_t got = ::pread(fd, block, want, static_cast<off_t>(at));
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowInOutError(errno);
        }
        if (got == 0) break;
        if (const void* lf = std::memchr(block, '\n', static_cast<size_t>(got)))
            return at + static_cast<uint64_t>(static_cast<const char*>(lf) - block) + 1;
        at += static_cast<uint64_t>(got);
    }
    return size;
}

bool VectorLines::SkipRestOfLine() {
    for (;;) {
        const char* data = reader_.Data();
        const void* lf = std::memchr(data + pos_, '\n', reader_.Size() - pos_);
        if (lf) {
            pos_ = static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
            return true;
        }
        pos_ = 0;
        if (!reader_.Fill()) return false;
    }
}

void VectorLines::Carry(std::string_view text) {
    length_ += text.size();
    if (carry_.size() < keep_) carry_.append(text.substr(0, keep_ - carry_.size()));
}

bool VectorLines::Next(std::string_view& line) {
    if (pos_ == reader_.Size()) {
        pos_ = 0;
        if (!reader_.Fill()) return false;
    }
    if (reader_.Data()[pos_] == '\x1a') {
        endedByCtrlZ_ = true;
        return false;
    }
    carry_.clear();
    length_ = 0;
    bool carried = false;
    for (;;) {
        const char* data = reader_.Data();
        size_t size = reader_.Size();
        size_t end = FindLineStop<'\x1a'>(data, pos_, size);
        std::string_view text(data + pos_, end - pos_);
        if (end < size && data[end] == '\n') {
            pos_ = end + 1;
            if (carried) {
                Carry(text);
                line = carry_;
            } else {
                length_ = text.size();
                line = text.substr(0, keep_);
            }
            return true;
        }
        if (!carried && end + 1 < size && data[end] == '\r' && data[end + 1] == '\n') {
            pos_ = end + 2;
            length_ = text.size();
            line = text.substr(0, keep_);
            return true;
        }
        Carry(text);
        carried = true;
        if (end < size && data[end] == '\x1a') {
            pos_ = end;
            if (!SkipRestOfLine()) pos_ = reader_.Size();
            line = carry_;
            return true;
        }
        // A CR is dropped: it either ends the line before an LF or stands alone in it.
        pos_ = end < size ? end + 1 : size;
        if (pos_ == size) {
            pos_ = 0;
            if (!reader_.Fill()) {
                line = carry_;
                return true;
            }
        }
    }
}
