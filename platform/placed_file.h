// A regular file that several threads fill at once, each at places of its own, through a shared
// mapping: no copy waits for another's, as writes do on the file's lock. Each copy's pages are
// given their room first, so that a full disk is an error of the copy, never a fault.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

class PlacedFile {
public:
    // Room for bytes from fd's offset on, fd open for reading and writing; nothing where the file
    // is not held in memory (tmpfs), cannot be mapped, or its pages cannot be given room ahead of a
    // write (an older kernel), for the caller to write as before.
    static std::unique_ptr<PlacedFile> Open(int fd, uint64_t room);
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;
    // Unmaps; unless Finish cut it, the file goes back to its length at Open.
    ~PlacedFile();

    uint64_t Room() const { return room_; }
    // Copies bytes to at, counted from the offset the file had at Open; from any thread, on
    // places that do not overlap. at + bytes.size() is within Room(). Throws EInOutError (a
    // full disk).
    void Copy(uint64_t at, std::string_view bytes) const;
    // Unmaps, cuts the file to the first size bytes from its offset at Open, and leaves its offset
    // after them, for writes that follow. Throws EInOutError.
    void Finish(uint64_t size);

private:
    PlacedFile(int fd, uint64_t from, uint64_t room, char* mapping, uint64_t mapped, uint64_t skipped);
    void Unmap();
    int fd_;
    uint64_t from_;
    uint64_t room_;
    char* mapping_;
    uint64_t mapped_;
    uint64_t skipped_;  // bytes mapped before from_, to start the mapping on a page
    bool finished_ = false;
};
