#include "platform/placed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/write_at.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

uint64_t PageSize() {
    long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

// Gives the pages of [at, at + size) their room in the file before they are written: where there
// is none, the call fails, where a write into the mapping would have raised SIGBUS. The faults
// fall on the calling thread, beside the other threads' own.
bool Populate(char* at, size_t size) {
    uintptr_t page = PageSize();
    uintptr_t from = reinterpret_cast<uintptr_t>(at) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(at) + size + page - 1) & ~(page - 1);
    int done;
    while ((done = ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE)) != 0 && errno == EINTR) {
    }
    return done == 0;
}

// Whether the file lies in memory (tmpfs, ramfs). On a disk's file system (ext4, measured) the
// copies into a mapping were slower than writes in order: 0.110 s against 0.099 s for 129 MB on 8
// threads, where in memory they were faster, 0.092 s against 0.101 s.
bool HeldInMemory(int fd) {
    constexpr decltype(statfs::f_type) kTmpfs = 0x01021994, kRamfs = static_cast<decltype(statfs::f_type)>(0x858458f6);
    struct statfs system;
    if (::fstatfs(fd, &system) != 0) return false;
    return system.f_type == kTmpfs || system.f_type == kRamfs;
}

}  // namespace

// The file is only lengthened here, without blocks: reserving them all at once (fallocate) would
// put the allocation of every page on one thread again.
std::unique_ptr<PlacedFile> PlacedFile::Open(int fd, uint64_t room) {
    if (room == 0 || room > (uint64_t{1} << 46) || !HeldInMemory(fd)) return nullptr;
    off_t from = ::lseek(fd, 0, SEEK_CUR);
    if (from < 0) return nullptr;
    uint64_t skipped = static_cast<uint64_t>(from) % PageSize();
    // Made before the file changes, so that a failed allocation leaves it as it was.
    std::unique_ptr<PlacedFile> file(new PlacedFile(fd, static_cast<uint64_t>(from), room, nullptr, skipped + room, skipped));
    int lengthened;
    while ((lengthened = ::ftruncate(fd, from + static_cast<off_t>(room))) != 0 && errno == EINTR) {
    }
    if (lengthened != 0) return nullptr;
    void* mapping = ::mmap(nullptr, file->mapped_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, from - static_cast<off_t>(skipped));
    if (mapping != MAP_FAILED) file->mapping_ = static_cast<char*>(mapping);
    // Where pages cannot be given their room ahead of a write, the file is written as before.
    if (mapping == MAP_FAILED || !Populate(file->mapping_ + skipped, 1)) return nullptr;
    return file;
}

PlacedFile::PlacedFile(int fd, uint64_t from, uint64_t room, char* mapping, uint64_t mapped, uint64_t skipped)
    : fd_(fd), from_(from), room_(room), mapping_(mapping), mapped_(mapped), skipped_(skipped) {}

// Unfinished, the file goes back to its length at Open.
PlacedFile::~PlacedFile() {
    if (finished_) return;
    Unmap();
    while (::ftruncate(fd_, static_cast<off_t>(from_)) != 0 && errno == EINTR) {
    }
}

void PlacedFile::Unmap() {
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
    mapping_ = nullptr;
}

void PlacedFile::Copy(uint64_t at, std::string_view bytes) const {
    if (bytes.empty()) return;
    char* to = mapping_ + skipped_ + at;
    if (Populate(to, bytes.size())) {
        std::memcpy(to, bytes.data(), bytes.size());
        return;
    }
    // No room for these pages (a full disk): the write tells why, or, where room has come since,
    // writes them.
    WriteFullyAt(fd_, from_ + at, bytes);
}

void PlacedFile::Finish(uint64_t size) {
    Unmap();
    finished_ = true;
    off_t end = static_cast<off_t>(from_ + size);
    while (::ftruncate(fd_, end) != 0)
        if (errno != EINTR) ThrowInOutError(errno);
    if (::lseek(fd_, end, SEEK_SET) < 0) ThrowInOutError(errno);
}
