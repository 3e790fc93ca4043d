// A description's bytes block by block, read by position from a file or already in memory: the
// loader's one reader of bytes, so that it asks nothing of the system but FileBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "load/description_files.h"

// Large enough that a read costs little beside the scanning of its lines.
inline constexpr size_t kReadBlockBytes = size_t{1} << 20;

// A block as large as a small file, so that it is read in one go and closed at once.
size_t DescriptionBlockSize(size_t fileSize);

class FileBlocks {
public:
    // Reads file from its start; it closes as soon as its end is seen.
    FileBlocks(std::unique_ptr<FileBytes> file, size_t blockSize);
    // Bytes already in memory as the one block, which stay where they are while they are read.
    explicit FileBlocks(std::string_view bytes);
    // Refills the block; false at the end. Throws what the file's reads throw.
    bool Fill();
    const char* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    std::unique_ptr<FileBytes> file_;
    uint64_t offset_ = 0;  // in file_
    // Left uncleared: only bytes a read has filled are ever looked at, and clearing a block of a
    // MiB for a file of a few lines costs more than reading it.
    std::unique_ptr<char[]> block_;
    const char* data_ = nullptr;  // the block, or the bytes in memory
    size_t capacity_ = 0;
    size_t size_ = 0;
    bool atEnd_ = false;
};
