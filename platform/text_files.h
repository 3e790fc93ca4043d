// Text files read in large blocks, split into lines without an allocation per line.
// The two readers keep the two line conventions of the program's files apart.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "load/description_files.h"

// Large enough that a read costs little beside the scanning of its lines.
inline constexpr size_t kReadBlockBytes = size_t{1} << 20;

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
    // The same, reading by position from the start of file, which closes at the end.
    BlockReader(std::unique_ptr<FileBytes> file, size_t blockSize);
    // Bytes already in memory as the one block, which stay where they are while they are read.
    explicit BlockReader(std::string_view bytes);
    // Refills the block; false at the end of the file.
    bool Fill();
    // For a file whose reads can wait on another process (a pipe, a terminal): Fill then returns
    // what one read gives, and CancelReads can end a wait.
    void MakeCancellable();
    // From any thread: a Fill waiting, or to come, returns false as at the end of the file.
    void CancelReads();
    // Reads no more than bytes from here on, as if the file ended there.
    void Limit(uint64_t bytes) { left_ = bytes; }
    const char* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    FileHandle file_;
    std::unique_ptr<FileBytes> bytes_;  // instead of file_
    uint64_t offset_ = 0;               // in bytes_
    FileHandle wake_;  // an eventfd that CancelReads signals
    // Left uncleared: only bytes a read has filled are ever looked at, and clearing a block of a
    // MiB for a file of a few lines costs more than reading it.
    std::unique_ptr<char[]> block_;
    const char* data_ = nullptr;  // the block, or the bytes in memory
    size_t capacity_ = 0;
    size_t size_ = 0;
    uint64_t left_ = UINT64_MAX;
    bool atEnd_ = false;
};

// Description files: a line ends at CR, LF or CR LF (one CR, then one LF skipped), a NUL ends the
// whole text, and a line end at the very end adds no empty line.
class DescriptionLines {
public:
    DescriptionLines(FileHandle file, size_t blockSize);
    DescriptionLines(std::unique_ptr<FileBytes> file, size_t blockSize);
    // The lines of a whole file's bytes in memory, which stay valid while the lines are read.
    explicit DescriptionLines(std::string_view bytes);
    // The next line, valid until the next call; false after the last.
    bool Next(std::string_view& line);

    // Next, for a line that lies whole in the block already read; false, reading nothing, for any
    // other. The view stays valid until Next reads a block again, so lines can be held a while.
    bool NextInBlock(std::string_view& line);

    // Once Next has returned false: whether a NUL ended the text, and whether it stood inside the
    // last line given (the NUL just after its text) rather than at the start of a line never given.
    bool EndedAtNul() const { return nul_ != Nul::None; }
    bool NulInLastLine() const { return nul_ == Nul::InLine; }

private:
    enum class Nul { None, LineStart, InLine };
    bool AtEnd();
    BlockReader reader_;
    size_t pos_ = 0;
    bool ended_ = false;
    Nul nul_ = Nul::None;
    std::string carry_;
};

// The vector file: a line ends at LF or CR LF, a lone CR is dropped, Ctrl-Z ends the text of its
// line and, at the start of a line, the file; a last line without a line end still counts. Only
// the first characters of a line that its reader asks for are kept, so that a line of any length,
// or an endless one, takes no more memory than a short one.
class VectorLines {
public:
    explicit VectorLines(FileHandle file, size_t blockSize = kReadBlockBytes);
    // The lines of the bytes [begin, end) of a regular file, begin and end being line starts (see
    // NextLineStart), so that they are read as the whole file's reader reads them there.
    VectorLines(FileHandle file, uint64_t begin, uint64_t end, size_t blockSize = kReadBlockBytes);
    // The next line, valid until the next call; false at the end of the file. Of a line longer than
    // KeepAtMost allows, the view holds the first characters only.
    bool Next(std::string_view& line);
    // From the next line on, Next gives at most characters of a line and reads past the rest: a net
    // reads no more of a line than its InputCount.
    void KeepAtMost(size_t characters) { keep_ = characters; }
    // The length of the last line that Next gave, however much of it was kept.
    uint64_t LineLength() const { return length_; }
    // Whether the lines ended at a Ctrl-Z at the start of a line, before the bytes did.
    bool EndedByCtrlZ() const { return endedByCtrlZ_; }
    // From any thread: ends a read waiting on another process, and every later one, as the end of
    // the file would. For a reader whose lines are no longer wanted.
    void CancelReads() { reader_.CancelReads(); }

private:
    bool SkipRestOfLine();
    void Carry(std::string_view text);
    BlockReader reader_;
    size_t pos_ = 0;
    std::string carry_;  // a line that spans blocks, up to keep_ characters of it
    size_t keep_ = SIZE_MAX;
    uint64_t length_ = 0;
    bool endedByCtrlZ_ = false;
};

// The first offset at or after from, and before size, at which a vector line starts (0, or just
// after an LF), or size where there is none. Throws EInOutError when the file cannot be read.
uint64_t NextLineStart(int fd, uint64_t from, uint64_t size);

// The first LF, CR or Third at or after from in data, or size: the line ends of both readers,
// with NUL or Ctrl-Z as the third stop.
template <char Third>
size_t FindLineStop(const char* data, size_t from, size_t size);
extern template size_t FindLineStop<'\0'>(const char*, size_t, size_t);
extern template size_t FindLineStop<'\x1a'>(const char*, size_t, size_t);

// Up to size bytes of the file from offset, leaving its position alone: how many were read, 0
// at the end or on failure. For a look at a file that is then read as usual.
size_t ReadAt(const FileHandle& file, uint64_t offset, char* data, size_t size);

// As ReadAt, for bytes that must be there: fewer than size only at the end of the file. Throws
// EInOutError when the file cannot be read.
size_t ReadFullyAt(const FileHandle& file, uint64_t offset, char* data, size_t size);

// A block as large as a small file, so that it is read in one go and closed at once.
size_t DescriptionBlockSize(size_t fileSize);

// Opens a file for reading; returns -1 with errno set on failure.
int OpenForReading(const std::string& name);
