#include "app/vector_lines.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A second descriptor of a regular file, which the reader closes once it has seen the end; none for
// another kind of file, or when no descriptor is left.
FileHandle SharedIfRegular(int fd) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return FileHandle();
    return FileHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

}  // namespace

VectorLines::VectorLines(FileHandle file, size_t blockSize)
    : shared_(SharedIfRegular(file.Get())), reader_(StreamReader(std::move(file), blockSize)) {}

VectorLines::VectorLines(FileHandle file, uint64_t begin, uint64_t end, size_t blockSize)
    : reader_(RangeReader(std::move(file), begin, end, blockSize)) {
    shared_ = SharedIfRegular(reader_.Fd());
    begin_ = begin;
    end_ = end;
}

VectorLines::VectorLines(int fd, uint64_t begin, uint64_t end, size_t blockSize)
    : reader_(RangeReader(fd, begin, end, blockSize)) {}

std::optional<VectorLines::Bytes> VectorLines::RegularBytes() const {
    if (shared_.Get() < 0) return std::nullopt;
    if (end_) return Bytes{shared_.Get(), begin_, *end_};
    struct stat status {};
    if (::fstat(shared_.Get(), &status) != 0) return std::nullopt;
    return Bytes{shared_.Get(), 0, static_cast<uint64_t>(status.st_size)};
}

void VectorLines::Line::Text(const char* text, size_t size, size_t, size_t) {
    // A line in one run is given from the block; a second run, after a lone CR, joins it in carry.
    if (!carried && run.empty()) {
        run = std::string_view(text, size);
        return;
    }
    Carry();
    if (carry.size() < keep) carry.append(text, std::min(size, keep - carry.size()));
}

void VectorLines::Line::Carry() {
    // With no text yet, the line's first run can still be given from the block it lies in.
    if (carried || run.empty()) return;
    carried = true;
    carry.assign(run.substr(0, keep));
    run = {};
}

bool VectorLines::Next(std::string_view& line) {
    if (endedByCtrlZ_) return false;
    line_.run = {};
    line_.carried = false;
    line_.carry.clear();
    line_.ended = false;
    for (;;) {
        if (pos_ == reader_.Size()) {
            line_.Carry();
            pos_ = 0;
            if (!reader_.Fill()) {
                splitter_.Finish();
                if (!line_.ended) return false;
                line = line_.Kept();
                return true;
            }
        }
        pos_ = splitter_.Split(reader_.Data(), pos_, reader_.Size());
        if (line_.ended) {
            line = line_.Kept();
            return true;
        }
        if (splitter_.TextEnded()) {
            endedByCtrlZ_ = true;
            return false;
        }
    }
}

uint64_t NextLineStart(const FileHandle& file, uint64_t from, uint64_t size) {
    return NextLineStart(file.Get(), from, size);
}

uint64_t NextLineStart(int fd, uint64_t from, uint64_t size) {
    if (from == 0) return 0;
    // A line starts just after an LF, so the search begins one byte early.
    char block[1 << 16];
    for (uint64_t at = from - 1; at < size;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof block, size - at));
        size_t got = ReadFullyAt(fd, at, block, want);
        if (got == 0) break;
        if (const void* lf = std::memchr(block, '\n', got))
            return at + static_cast<uint64_t>(static_cast<const char*>(lf) - block) + 1;
        at += got;
    }
    return size;
}
