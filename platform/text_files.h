// Files read in large blocks or at positions: the bytes, which the readers of the program's two
// kinds of file split into lines by their own rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An open file descriptor, closed on destruction.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();
    int Get() const { return fd_; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Close();

private:
    int fd_;
};

// Block reads that throw EInOutError on failure; a folder fails like the read of one does.
class BlockReader {
public:
    BlockReader(FileHandle file, size_t blockSize);
    // Reads by position from begin of fd, which it does not own and which must outlive it: for
    // several readers of one file at once.
    BlockReader(int fd, uint64_t begin, size_t blockSize);
    // Refills the block; false at the end of the file.
    bool Fill();
    // For a file whose reads can wait on another process (a pipe, a terminal): Fill then returns
    // what one read gives, and CancelReads can end a wait.
    void MakeCancellable();
    // From any thread: a Fill waiting, or to come, returns false as at the end of the file.
    void CancelReads();
    // Reads no more than bytes from here on, as if the file ended there.
    void Limit(uint64_t bytes) { left_ = bytes; }
    const char* Data() const { return block_.get(); }
    size_t Size() const { return size_; }
    // The bytes that came before the block, counted from where the reader started.
    uint64_t Start() const { return start_; }
    // The file descriptor read, while it is open; -1 for bytes read by position.
    int Fd() const { return file_.Get(); }

private:
    FileHandle file_;
    int positioned_ = -1;  // instead of file_, read at offset_
    uint64_t offset_ = 0;
    FileHandle wake_;  // an eventfd that CancelReads signals
    // Left uncleared: only bytes a read has filled are ever looked at, and clearing a block of a
    // MiB for a file of a few lines costs more than reading it.
    std::unique_ptr<char[]> block_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    uint64_t start_ = 0;
    uint64_t left_ = UINT64_MAX;
    bool atEnd_ = false;
};

// Blocks of a file read front to back: a regular file's no larger than the file, and those of a file
// whose reads can wait on another process (a pipe, a terminal) as they come, cancellable.
BlockReader StreamReader(FileHandle file, size_t blockSize);
// Blocks of the bytes [begin, end) of a regular file. Throws EInOutError when it cannot seek.
BlockReader RangeReader(FileHandle file, uint64_t begin, uint64_t end, size_t blockSize);
// The same, read by position from fd, which the reader does not own.
BlockReader RangeReader(int fd, uint64_t begin, uint64_t end, size_t blockSize);

// Up to size bytes of the file from offset, leaving its position alone: how many were read, 0
// at the end or on failure. For a look at a file that is then read as usual.
size_t ReadAt(const FileHandle& file, uint64_t offset, char* data, size_t size);

// As ReadAt, for bytes that must be there: fewer than size only at the end of the file. Throws
// EInOutError when the file cannot be read.
size_t ReadFullyAt(const FileHandle& file, uint64_t offset, char* data, size_t size);
// The same of a descriptor the caller keeps open.
size_t ReadFullyAt(int fd, uint64_t offset, char* data, size_t size);

// Opens a file for reading; returns -1 with errno set on failure.
int OpenForReading(const std::string& name);
