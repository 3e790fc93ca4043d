// The lines of a vector file, split by one set of rules: a line ends at LF or CR LF, a lone CR is
// dropped, Ctrl-Z ends the text of its line and, at the start of a line, the file; a last line
// without a line end still counts. gatesim's reader and the tools that check a vector file drive
// the same splitter, so that they never disagree on where a line ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "load/file_blocks.h"
#include "load/line_stop.h"
#include "platform/text_files.h"

// How a line ended, in columns of the raw line (bytes from 1).
struct VectorLineEnd {
    size_t textSize;   // the line's text: its bytes less the dropped CRs and what a Ctrl-Z cut off
    size_t textEnd;    // the column after the last byte of text, 1 for none
    size_t ctrlZ;      // the column of a Ctrl-Z that ended the text, 0 for none
    uint64_t dropped;  // bytes after that Ctrl-Z, up to the line end
};

// Splits bytes given block by block and tells the handler what it meets:
//   Text(text, size, textIndex, column)  a run of the line's text, from character textIndex
//   LoneCr(column)                       a CR that is dropped
//   EndLine(const VectorLineEnd&)
//   EndFile(restOfLine, linesAfter)      a Ctrl-Z at a line start ended the file; told by Finish,
//                                        with what was never read when the bytes after it were given
template <class Handler>
class VectorLineSplitter {
public:
    explicit VectorLineSplitter(Handler& handler) : handler_(handler) {}

    // Splits data[pos, size) up to the end of the next line, or to size; returns where it stopped.
    size_t Split(const char* data, size_t pos, size_t size);
    // A whole block.
    void Feed(const char* data, size_t size) {
        for (size_t pos = 0; pos < size;) pos = Split(data, pos, size);
    }
    // At the end of the bytes: a line begun is a line.
    void Finish();
    // A Ctrl-Z at a line start ended the text: no line follows.
    bool TextEnded() const { return state_ == State::AfterEnd; }

private:
    static constexpr char kCtrlZ = '\x1a';
    enum class State { Text, CrAtBlockEnd, AfterCtrlZ, AfterEnd };

    size_t ScanText(const char* data, size_t pos, size_t size);
    size_t SkipToLineEnd(const char* data, size_t pos, size_t size, uint64_t& skipped, bool& ended);
    size_t SkipRest(const char* data, size_t pos, size_t size);
    void CountAfterEnd(const char* data, size_t pos, size_t size);
    void EndLine();

    Handler& handler_;
    State state_ = State::Text;
    size_t column_ = 1;  // of the next byte
    size_t textSize_ = 0;
    size_t textEnd_ = 1;
    size_t ctrlZ_ = 0;
    uint64_t dropped_ = 0;
    bool lastWasCr_ = false;
    // After a Ctrl-Z at a line start.
    bool ownLineEnded_ = false;
    uint64_t restOfLine_ = 0;
    uint64_t linesAfter_ = 0;
    uint64_t partialSize_ = 0;  // bytes after the last LF
    char partialFirst_ = 0;
};

// A vector file's lines, read block by block. Only the first characters of a line that its reader
// asks for are kept, so that a line of any length, or an endless one, takes no more memory than a
// short one.
class VectorLines {
public:
    explicit VectorLines(FileHandle file, size_t blockSize = kReadBlockBytes);
    // The lines of the bytes [begin, end) of a regular file, begin and end being line starts (see
    // NextLineStart), so that they are read as the whole file's reader reads them there.
    VectorLines(FileHandle file, uint64_t begin, uint64_t end, size_t blockSize = kReadBlockBytes);
    // The same, read by position from fd, which it does not own and which must outlive it: for
    // several readers of one file at once.
    VectorLines(int fd, uint64_t begin, uint64_t end, size_t blockSize = kReadBlockBytes);
    // Where the lines lie when they are those of a regular file: the file, to be read by position,
    // and the bytes from the first line on, for other readers to share out. Nothing for a pipe or a
    // terminal.
    struct Bytes {
        int fd;
        uint64_t begin, end;
    };
    std::optional<Bytes> RegularBytes() const;
    // The bytes before the next line, counted from the first line's start.
    uint64_t Offset() const { return reader_.Start() + pos_; }
    // The next line, valid until the next call; false at the end of the file. Of a line longer than
    // KeepAtMost allows, the view holds the first characters only.
    bool Next(std::string_view& line);
    // From the next line on, Next gives at most characters of a line and reads past the rest: a net
    // reads no more of a line than its InputCount.
    void KeepAtMost(size_t characters) { line_.keep = characters; }
    // The length of the last line that Next gave, however much of it was kept.
    uint64_t LineLength() const { return line_.length; }
    // Whether the lines ended at a Ctrl-Z at the start of a line, before the bytes did.
    bool EndedByCtrlZ() const { return endedByCtrlZ_; }
    // From any thread: ends a read waiting on another process, and every later one, as the end of
    // the file would. For a reader whose lines are no longer wanted.
    void CancelReads() { reader_.CancelReads(); }

private:
    // The line being split: its text in the block while it lies in one run there, else in carry.
    struct Line {
        std::string_view run;
        bool carried = false;
        std::string carry;  // up to keep characters
        size_t keep = SIZE_MAX;
        uint64_t length = 0;
        bool ended = false;

        void Text(const char* text, size_t size, size_t textIndex, size_t column);
        void LoneCr(size_t) {}
        void EndLine(const VectorLineEnd& end) {
            length = end.textSize;
            ended = true;
        }
        void EndFile(uint64_t, uint64_t) {}
        // Before the block that holds run is read over.
        void Carry();
        std::string_view Kept() const { return carried ? std::string_view(carry) : run.substr(0, keep); }
    };

    FileHandle shared_;  // of a regular file, for reads by position once the reader has closed its own
    BlockReader reader_;
    size_t pos_ = 0;
    Line line_;
    VectorLineSplitter<Line> splitter_{line_};
    bool endedByCtrlZ_ = false;
    uint64_t begin_ = 0;
    std::optional<uint64_t> end_;  // none for the whole file, whose size is asked when needed
};

// The first offset at or after from, and before size, at which a vector line starts (0, or just
// after an LF), or size where there is none. Throws EInOutError when the file cannot be read.
uint64_t NextLineStart(const FileHandle& file, uint64_t from, uint64_t size);
// The same of a descriptor the caller keeps open: for several readers of one file at once.
uint64_t NextLineStart(int fd, uint64_t from, uint64_t size);

template <class Handler>
size_t VectorLineSplitter<Handler>::Split(const char* data, size_t pos, size_t size) {
    switch (state_) {
        case State::Text: return ScanText(data, pos, size);
        case State::CrAtBlockEnd:
            state_ = State::Text;
            if (data[pos] == '\n') {
                EndLine();
                return pos + 1;
            }
            handler_.LoneCr(column_ - 1);
            return pos;
        case State::AfterCtrlZ: return SkipRest(data, pos, size);
        case State::AfterEnd: CountAfterEnd(data, pos, size); return size;
    }
    return size;
}

template <class Handler>
void VectorLineSplitter<Handler>::Finish() {
    switch (state_) {
        case State::Text:
            // A line exists once a byte of it is read, line end or not.
            if (column_ > 1) EndLine();
            break;
        case State::CrAtBlockEnd:
            handler_.LoneCr(column_ - 1);
            EndLine();
            break;
        case State::AfterCtrlZ: EndLine(); break;
        case State::AfterEnd:
            // A last piece that starts with Ctrl-Z would not be taken for a line either.
            if (partialSize_ > 0 && partialFirst_ != kCtrlZ) ++linesAfter_;
            handler_.EndFile(restOfLine_, linesAfter_);
            return;
    }
    state_ = State::Text;
}

template <class Handler>
size_t VectorLineSplitter<Handler>::ScanText(const char* data, size_t pos, size_t size) {
    for (;;) {
        size_t stop = FindLineStop<kCtrlZ>(data, pos, size);
        if (stop > pos) {
            handler_.Text(data + pos, stop - pos, textSize_, column_);
            column_ += stop - pos;
            textSize_ += stop - pos;
            textEnd_ = column_;
        }
        if (stop == size) return size;
        if (data[stop] == '\n') {
            EndLine();
            return stop + 1;
        }
        if (data[stop] == '\r') {
            ++column_;
            if (stop + 1 == size) {
                // The LF that would make it a line end may come with the next block.
                state_ = State::CrAtBlockEnd;
                return size;
            }
            if (data[stop + 1] == '\n') {
                EndLine();
                return stop + 2;
            }
            handler_.LoneCr(column_ - 1);
            pos = stop + 1;
            continue;
        }
        if (column_ == 1) {
            state_ = State::AfterEnd;
            return stop + 1;
        }
        ctrlZ_ = column_++;
        state_ = State::AfterCtrlZ;
        return stop + 1;
    }
}

// Counts what a Ctrl-Z left out up to the LF; a CR just before the LF belongs to the line end.
// Returns where the bytes after that LF begin, or size.
template <class Handler>
size_t VectorLineSplitter<Handler>::SkipToLineEnd(const char* data, size_t pos, size_t size, uint64_t& skipped,
                                                  bool& ended) {
    const void* lf = std::memchr(data + pos, '\n', size - pos);
    size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    if (end > pos) {
        skipped += end - pos;
        lastWasCr_ = data[end - 1] == '\r';
    }
    if (!lf) return size;
    if (lastWasCr_) --skipped;
    lastWasCr_ = false;
    ended = true;
    return end + 1;
}

template <class Handler>
size_t VectorLineSplitter<Handler>::SkipRest(const char* data, size_t pos, size_t size) {
    bool ended = false;
    pos = SkipToLineEnd(data, pos, size, dropped_, ended);
    if (ended) {
        state_ = State::Text;
        EndLine();
    }
    return pos;
}

template <class Handler>
void VectorLineSplitter<Handler>::CountAfterEnd(const char* data, size_t pos, size_t size) {
    if (!ownLineEnded_) pos = SkipToLineEnd(data, pos, size, restOfLine_, ownLineEnded_);
    if (pos == size) return;
    linesAfter_ += static_cast<uint64_t>(std::count(data + pos, data + size, '\n'));
    const void* lastLf = ::memrchr(data + pos, '\n', size - pos);
    size_t start = lastLf ? static_cast<size_t>(static_cast<const char*>(lastLf) - data) + 1 : pos;
    if (lastLf) partialSize_ = 0;
    if (start < size && partialSize_ == 0) partialFirst_ = data[start];
    partialSize_ += size - start;
}

template <class Handler>
void VectorLineSplitter<Handler>::EndLine() {
    VectorLineEnd end{textSize_, textEnd_, ctrlZ_, dropped_};
    column_ = 1;
    textSize_ = 0;
    textEnd_ = 1;
    ctrlZ_ = 0;
    dropped_ = 0;
    handler_.EndLine(end);
}
