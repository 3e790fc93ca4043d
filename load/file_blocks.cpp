#include "load/file_blocks.h"

#include <algorithm>

namespace {

// A small file is read whole in one block.
constexpr size_t kSmallestBlock = 256;

}  // namespace

size_t DescriptionBlockSize(size_t fileSize) {
    return std::min(kReadBlockBytes, std::max(fileSize + 1, kSmallestBlock));
}

FileBlocks::FileBlocks(std::unique_ptr<FileBytes> file, size_t blockSize)
    : file_(std::move(file)), block_(new char[blockSize]), data_(block_.get()), capacity_(blockSize) {}

FileBlocks::FileBlocks(std::string_view bytes)
    : data_(bytes.data()), capacity_(bytes.size()), size_(bytes.size()), atEnd_(true) {}

bool FileBlocks::Fill() {
    size_ = 0;
    if (atEnd_) return false;
    size_ = file_->ReadAt(offset_, block_.get(), capacity_);
    offset_ += size_;
    // Seeing the end closes a small file before the sub-networks below it load: deep nesting must
    // not run out of file descriptors.
    if (size_ < capacity_) {
        atEnd_ = true;
        file_.reset();
    }
    return size_ > 0;
}
