// The lines of a description file, split by the format's one set of rules: a line ends at CR, at LF
// or at CR LF (after a line's text one CR and then one LF are skipped), a NUL ends the whole text,
// and a line end at the very end adds no empty line. Every reader of the format splits here.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "load/file_blocks.h"
#include "load/line_stop.h"

// Where a NUL ends the text of bytes, or size.
inline size_t TextBeforeNul(const char* bytes, size_t size) {
    const void* nul = std::memchr(bytes, '\0', size);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size;
}

// Past the line end at stop, a CR or an LF of text[0, size): one CR, then one LF.
inline size_t PastLineEnd(const char* text, size_t stop, size_t size) {
    size_t next = stop + 1;
    if (next < size && text[stop] == '\r' && text[next] == '\n') ++next;
    return next;
}

// The line at pos of a text that holds whole lines and no NUL (a whole file's text, or a stretch of
// it cut where a line ends), and pos moved to the next line's start.
inline std::string_view NextWholeLine(const char* text, size_t size, size_t& pos) {
    size_t stop = FindLineStop<'\0'>(text, pos, size);
    std::string_view line(text + pos, stop - pos);
    pos = PastLineEnd(text, stop, size);
    return line;
}

// Where the whole lines of a stretch end, 0 for none: after its last LF, or after its last CR that
// is not its last byte (whether an LF follows that one is still to be read). The first carried
// bytes, the rest of a line from before, hold no line end but for a CR as their last byte.
size_t WholeLinesEnd(const char* text, size_t size, size_t carried);

// Just after the first LF at or after from, or end: a line starts there whatever came before.
size_t LineStartFrom(const char* text, size_t from, size_t end);

// A file's lines read block by block, without an allocation per line.
class DescriptionLines {
public:
    DescriptionLines(std::unique_ptr<FileBytes> file, size_t blockSize);
    // The lines of a whole file's bytes in memory, which stay valid while the lines are read.
    explicit DescriptionLines(std::string_view bytes);
    // The next line, valid until the next call; false after the last.
    bool Next(std::string_view& line) { return NextInBlock(line) || NextPastBlock(line); }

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
    // Next, for what NextInBlock leaves: a block to read, a NUL, a line that reaches past the block.
    bool NextPastBlock(std::string_view& line);
    bool NextAcrossBlocks(std::string_view& line);
    size_t StopFrom(const char* data, size_t from, size_t size);
    FileBlocks reader_;
    // The stops of the block's 64 bytes from windowStart_, bit by bit; none once the block is read
    // over.
    size_t windowStart_ = 0;
    size_t windowEnd_ = 0;
    uint64_t stops_ = 0;
    size_t pos_ = 0;
    bool ended_ = false;
    Nul nul_ = Nul::None;
    std::string carry_;
};

// The first stop at or after from in the block, as FindLineStop finds it.
inline size_t DescriptionLines::StopFrom(const char* data, size_t from, size_t size) {
    for (;;) {
        if (from >= windowStart_ && from < windowEnd_) {
            if (uint64_t ahead = stops_ >> (from - windowStart_); ahead != 0)
                return from + static_cast<size_t>(__builtin_ctzll(ahead));
            from = windowEnd_;
        }
        if (size - from < 64) break;
        windowStart_ = from;
        windowEnd_ = from + 64;
        stops_ = LineStopsOf64<'\0'>(data + from);
    }
    // The last bytes of the block, fewer than a window.
    return FindLineStop<'\0'>(data, from, size);
}

// Defined here, as Next's first step, so that a reader's loop takes in the work of a line: a call
// per line costs as much as splitting one.
inline bool DescriptionLines::NextInBlock(std::string_view& line) {
    const char* data = reader_.Data();
    size_t size = reader_.Size();
    // Whatever needs more than this block, or ends the text, is left to NextPastBlock.
    if (ended_ || pos_ >= size || data[pos_] == '\0') return false;
    size_t end = StopFrom(data, pos_, size);
    if (end == size || data[end] == '\0' || (data[end] == '\r' && end + 1 == size)) return false;
    line = std::string_view(data + pos_, end - pos_);
    // A CR here is not the block's last byte.
    pos_ = end + 1;
    if (data[end] == '\r' && data[pos_] == '\n') ++pos_;
    return true;
}
