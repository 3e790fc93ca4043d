// Standard input and output as the dialogue uses them: whole lines out, ended by CR LF, and lines in.
// Output to a terminal is passed on at every line end; to a file or pipe it goes out in large blocks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// When written bytes are passed on.
enum class Passing {
    AtLineEnds,  // for a terminal, where the user waits for each line
    InBlocks,
};

class ConsoleOutput {
public:
    // fd is written but not owned. A failed write is told of fileName where one is given, for a
    // file named on a command line.
    ConsoleOutput(int fd, Passing passing, std::string fileName = {});
    // The blocks go to sink, which throws as a failed write would: for writers other than a
    // file descriptor's.
    using Sink = std::function<void(std::string_view bytes)>;
    explicit ConsoleOutput(Sink sink);
    ~ConsoleOutput();
    void WriteLine(std::string_view text);
    // Appends raw bytes; the caller ends its lines itself.
    void Write(std::string_view bytes);
    // Throws EInOutError when the bytes cannot be written.
    void Flush();
    // Writes what is buffered and drops it, reporting nothing: for the way out after an error.
    void FlushQuietly();
    // watcher sees the bytes of every write before they are buffered: for a caller that looks at
    // what a run writes.
    void Watch(Sink watcher) { watcher_ = std::move(watcher); }
    // For a regular file that nobody reads while it is written (one that takes its name only
    // afterwards): its bytes may then be placed at their offsets by a caller that knows them.
    void AllowPlacing() { placing_ = true; }
    // Where placing is allowed: what is buffered is written, and the file descriptor is given, its
    // offset after the bytes written; else -1. Bytes placed are shown to the watcher by Placed, in
    // the order they were placed, one call at a time.
    int PlacingFd();
    // The name its failures are told of; empty for none.
    const std::string& FileName() const { return fileName_; }
    void Placed(std::string_view bytes) {
        if (watcher_) watcher_(bytes);
    }

private:
    void WriteAll(const char* data, size_t size);
    int fd_;
    bool lineBuffered_;
    std::string fileName_;
    Sink sink_;
    std::string buffer_;
    Sink watcher_;
    bool placing_ = false;
};

// Standard output, passed on line by line when it is a terminal.
ConsoleOutput StandardOutput();

class ConsoleInput {
public:
    explicit ConsoleInput(int fd);
    // The next line without its line end (LF or CR LF); nothing at the end of input.
    std::optional<std::string> ReadLine();

private:
    bool Fill();
    int fd_;
    std::string buffer_;
    size_t pos_ = 0;
    bool atEnd_ = false;
};

ConsoleInput StandardInput();
