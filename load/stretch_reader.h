// A large description file read in stretches of whole lines for the reading on several threads:
// each stretch's bytes are read in pieces side by side, and the next stretch's read is aimed while
// the one before it is worked on, in a ring of three buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>
#include <vector>

#include "load/description_files.h"
#include "sim/crew.h"
#include "sim/zeroed_words.h"

// A fault of fresh memory costs about as much for a huge page as for a small one: the buffers are
// had in whole huge pages.
class StretchReader {
public:
    // firstBytes is told the first bytes read, once, before a line longer than a stretch grows a
    // buffer: what the file's start promises sizes the tables of the load.
    StretchReader(FileBytes& file, size_t stretchBytes, size_t pieces, Crew& crew,
                  std::function<void(std::string_view)> firstBytes);

    // The first stretch's read, on the crew, before anything else runs.
    void ReadNow();
    // The pieces of the read aimed, for a crew that runs them beside other work.
    size_t Pieces() const { return pieces_.size(); }
    void ReadPiece(size_t i);

    // Once the read aimed is done: the whole lines it gave, behind the rest of the line carried
    // over, false for none. The rest of the last line is carried into the next buffer and the read
    // of the bytes after it aimed there: aimed tells whether any are left. The lines stay valid
    // until the read after the next one is aimed. Throws what the read threw.
    bool Take(std::string_view& lines, bool& aimed);

private:
    struct Buffer {
        ZeroedWords words;
        char* Text() { return reinterpret_cast<char*>(words.Data()); }
        size_t Capacity() const { return words.Size() * sizeof(uint64_t); }
    };
    struct Piece {
        size_t wanted = 0, read = 0, nulAt = SIZE_MAX;
        std::exception_ptr error;
    };
    struct Fetched {
        size_t read = 0;
        bool atEnd = false;
    };
    // A buffer's bytes once read: the whole lines among them, and whether the text ends there.
    struct Cut {
        size_t size = 0, complete = 0;
        bool atEnd = true;
    };

    static void Reserve(Buffer& buffer, size_t bytes, size_t kept);
    void Aim(Buffer& buffer, size_t at);
    Fetched Collect();
    Cut Complete(Buffer& buffer, size_t carried);
    bool Carry(Buffer& from, const Cut& cut, Buffer& to);

    FileBytes& file_;
    size_t stretchBytes_;
    Crew& crew_;
    std::function<void(std::string_view)> firstBytes_;
    Buffer buffers_[3];
    size_t filling_ = 0;  // the buffer the read aimed goes into
    std::vector<Piece> pieces_;
    uint64_t offset_ = 0;  // of the bytes not yet read
    size_t carried_ = 0;  // bytes of a line begun in the stretch before, first in the buffer being read
    bool sized_ = false;
    size_t readingAt_ = 0;  // where the bytes read go in the buffer
    uint64_t readingOffset_ = 0;  // and where in the file they come from
};
