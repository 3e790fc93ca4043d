#include "load/description_lines.h"

#include <algorithm>

size_t WholeLinesEnd(const char* text, size_t size, size_t carried) {
    for (size_t at = size, lowest = std::max<size_t>(carried, 1); at >= lowest; --at) {
        char c = text[at - 1];
        if (c == '\n' || (c == '\r' && at < size)) return at;
    }
    return 0;
}

size_t LineStartFrom(const char* text, size_t from, size_t end) {
    if (from >= end) return end;
    const void* lf = std::memchr(text + from, '\n', end - from);
    return lf ? static_cast<size_t>(static_cast<const char*>(lf) - text) + 1 : end;
}

DescriptionLines::DescriptionLines(std::unique_ptr<FileBytes> file, size_t blockSize)
    : reader_(std::move(file), blockSize) {}

DescriptionLines::DescriptionLines(std::string_view bytes) : reader_(bytes) {}

bool DescriptionLines::AtEnd() {
    if (pos_ < reader_.Size()) return false;
    pos_ = 0;
    windowStart_ = windowEnd_ = 0;
    return !reader_.Fill();
}

bool DescriptionLines::NextPastBlock(std::string_view& line) {
    if (ended_) return false;
    if (pos_ >= reader_.Size()) {
        if (AtEnd()) return false;
        if (NextInBlock(line)) return true;
    }
    if (reader_.Data()[pos_] == '\0') {
        ended_ = true;
        nul_ = Nul::LineStart;
        return false;
    }
    return NextAcrossBlocks(line);
}

// A line whose text or line end reaches past the block, or whose text a NUL ends: its text is
// gathered in carry_, since the block that holds it is read over.
bool DescriptionLines::NextAcrossBlocks(std::string_view& line) {
    carry_.clear();
    for (;;) {
        const char* data = reader_.Data();
        size_t size = reader_.Size();
        size_t stop = FindLineStop<'\0'>(data, pos_, size);
        carry_.append(data + pos_, stop - pos_);
        pos_ = stop;
        if (stop < size) break;
        if (AtEnd()) {
            line = carry_;
            return true;
        }
    }
    line = carry_;
    char stop = reader_.Data()[pos_];
    if (stop == '\0') {
        ended_ = true;
        nul_ = Nul::InLine;
        return true;
    }
    ++pos_;
    // The LF after a CR can lie in the next block.
    if (stop == '\r' && !AtEnd() && reader_.Data()[pos_] == '\n') ++pos_;
    return true;
}
