#include "load/stretch_reader.h"

#include <algorithm>
#include <cstring>

#include "load/description_lines.h"
#include "sim/system.h"

StretchReader::StretchReader(FileBytes& file, size_t stretchBytes, size_t pieces, Crew& crew,
                             std::function<void(std::string_view)> firstBytes)
    : file_(file), stretchBytes_(std::max<size_t>(stretchBytes, 1)), crew_(crew), firstBytes_(std::move(firstBytes)),
      pieces_(std::max<size_t>(pieces, 1)) {
    // A buffer starts with the rest of a line: room for a stretch and half as much again.
    size_t room = stretchBytes_ + stretchBytes_ / 2;
    for (Buffer& buffer : buffers_) Reserve(buffer, room, 0);
    Aim(buffers_[0], 0);
}

// Room in the buffer for this many bytes, keeping the first kept.
void StretchReader::Reserve(Buffer& buffer, size_t bytes, size_t kept) {
    if (buffer.Capacity() >= bytes) return;
    size_t grown = std::max(bytes, 2 * buffer.Capacity());
    if (grown >= kHugePage) grown = (grown + kHugePage - 1) / kHugePage * kHugePage;
    ZeroedWords larger((grown + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    if (kept) std::memcpy(larger.Data(), buffer.words.Data(), kept);
    buffer.words = std::move(larger);
}

// The next bytes of the file are to go into the buffer from at on.
void StretchReader::Aim(Buffer& buffer, size_t at) {
    filling_ = static_cast<size_t>(&buffer - buffers_);
    readingAt_ = at;
    readingOffset_ = offset_;
}

void StretchReader::ReadNow() {
    crew_.Run(pieces_.size(), [this](size_t i) { ReadPiece(i); });
}

// From the page cache, a copy is bound by one processor's memory traffic: the pieces are read side
// by side. A failed piece keeps its error for the caller.
void StretchReader::ReadPiece(size_t i) {
    size_t piece = (stretchBytes_ + pieces_.size() - 1) / pieces_.size();
    size_t from = std::min(i * piece, stretchBytes_), bytes = std::min(piece, stretchBytes_ - from);
    Piece& got = pieces_[i];
    got = Piece{bytes, 0, SIZE_MAX, nullptr};
    if (bytes == 0) return;
    char* to = buffers_[filling_].Text() + readingAt_ + from;
    try {
        got.read = file_.ReadAt(readingOffset_ + from, to, bytes);
    } catch (...) {
        got.error = std::current_exception();
        return;
    }
    if (size_t text = TextBeforeNul(to, got.read); text < got.read) got.nulAt = from + text;
}

// What the pieces read: the bytes up to the first short piece or NUL, and whether the text ends
// there. Throws the first piece's error before them.
StretchReader::Fetched StretchReader::Collect() {
    Fetched fetched;
    for (const Piece& piece : pieces_) {
        if (piece.error) std::rethrow_exception(piece.error);
        if (piece.nulAt != SIZE_MAX) {
            // A NUL ends the whole text.
            fetched.read = piece.nulAt;
            fetched.atEnd = true;
            return fetched;
        }
        fetched.read += piece.read;
        if (piece.read < piece.wanted) {
            fetched.atEnd = true;
            return fetched;
        }
    }
    return fetched;
}

// What the read into the buffer gave, behind the carried bytes, and where its whole lines end.
// A line longer than the stretch so far is read on behind, until it ends or the text does.
StretchReader::Cut StretchReader::Complete(Buffer& buffer, size_t carried) {
    for (;;) {
        Fetched fetched = Collect();
        offset_ += fetched.read;
        size_t size = carried + fetched.read;
        if (!sized_) {
            firstBytes_(std::string_view(buffer.Text(), size));
            sized_ = true;
        }
        size_t complete = fetched.atEnd ? size : WholeLinesEnd(buffer.Text(), size, carried);
        if (complete > 0 || fetched.atEnd) return Cut{size, complete, fetched.atEnd};
        Reserve(buffer, size + stretchBytes_, size);
        carried = size;
        Aim(buffer, size);
        ReadNow();
    }
}

// The rest of the last line goes first in the next buffer, and that buffer's reading is aimed
// behind it, to run beside the next step. False when the text ends with the cut.
bool StretchReader::Carry(Buffer& from, const Cut& cut, Buffer& to) {
    if (cut.atEnd) return false;
    size_t carried = cut.size - cut.complete;
    Reserve(to, carried + stretchBytes_, 0);
    std::memcpy(to.Text(), from.Text() + cut.complete, carried);
    carried_ = carried;
    Aim(to, carried);
    return true;
}

bool StretchReader::Take(std::string_view& lines, bool& aimed) {
    Buffer& filled = buffers_[filling_];
    Cut cut = Complete(filled, carried_);
    aimed = false;
    if (cut.complete == 0) return false;
    aimed = Carry(filled, cut, buffers_[(filling_ + 1) % 3]);
    lines = std::string_view(filled.Text(), cut.complete);
    return true;
}
