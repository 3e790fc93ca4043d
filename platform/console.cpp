#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace {
// Output to a file or pipe is written in blocks of this size: few system calls for millions of
// result lines, while a reader of the pipe still sees them come in steadily.
constexpr size_t kOutputBlock = 1 << 18;
}

// The buffer grows to its block as output comes: a run of a few lines never maps half a MiB.
ConsoleOutput::ConsoleOutput(int fd, Passing passing, std::string fileName)
    : fd_(fd), lineBuffered_(passing == Passing::AtLineEnds), fileName_(std::move(fileName)) {}

ConsoleOutput::ConsoleOutput(Sink sink) : fd_(-1), lineBuffered_(false), sink_(std::move(sink)) {}

ConsoleOutput::~ConsoleOutput() = default;

void ConsoleOutput::WriteAll(const char* data, size_t size) {
    if (sink_) {
        if (size > 0) sink_(std::string_view(data, size));
        return;
    }
    while (size > 0) {
        ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (!fileName_.empty()) throw InOutErrorOf(fileName_, InOutErrorFromErrno(errno));
            ThrowInOutError(errno);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void ConsoleOutput::Write(std::string_view bytes) {
    if (watcher_) watcher_(bytes);
    if (!lineBuffered_) {
        // A piece as large as a block goes out as it is, not copied first.
        if (bytes.size() >= kOutputBlock) {
            Flush();
            WriteAll(bytes.data(), bytes.size());
            return;
        }
        buffer_.append(bytes);
        if (buffer_.size() >= kOutputBlock) Flush();
        return;
    }
    // A terminal gets every line as soon as it is whole.
    for (size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
        buffer_.append(bytes.substr(0, end + 1));
        Flush();
    }
    buffer_.append(bytes);
}

void ConsoleOutput::WriteLine(std::string_view text) {
    if (watcher_) {
        watcher_(text);
        watcher_("\r\n");
    }
    buffer_.append(text);
    buffer_.append("\r\n");
    if (lineBuffered_ || buffer_.size() >= kOutputBlock) Flush();
}

void ConsoleOutput::Flush() {
    // Dropped before the write, so that a failed write is not tried again on the way out; the
    // block is taken back afterwards, so that flushing never allocates.
    std::string pending;
    pending.swap(buffer_);
    WriteAll(pending.data(), pending.size());
    pending.clear();
    buffer_.swap(pending);
}

int ConsoleOutput::PlacingFd() {
    if (!placing_ || sink_ || lineBuffered_ || fd_ < 0) return -1;
    Flush();
    return fd_;
}

void ConsoleOutput::FlushQuietly() {
    try {
        Flush();
    } catch (const EError&) {
    }
}

ConsoleOutput StandardOutput() {
    return ConsoleOutput(STDOUT_FILENO, ::isatty(STDOUT_FILENO) != 0 ? Passing::AtLineEnds : Passing::InBlocks);
}

ConsoleInput::ConsoleInput(int fd) : fd_(fd) {}

ConsoleInput StandardInput() { return ConsoleInput(STDIN_FILENO); }

bool ConsoleInput::Fill() {
    if (atEnd_) return false;
    char block[4096];
    for (;;) {
        ssize_t got = ::read(fd_, block, sizeof block);
        if (got > 0) {
            buffer_.erase(0, pos_);
            pos_ = 0;
            buffer_.append(block, static_cast<size_t>(got));
            return true;
        }
        if (got == 0) break;
        if (errno == EINTR) continue;
        ThrowInOutError(errno);
    }
    atEnd_ = true;
    return false;
}

std::optional<std::string> ConsoleInput::ReadLine() {
    size_t searched = pos_;
    for (;;) {
        size_t lf = buffer_.find('\n', searched);
        if (lf != std::string::npos) {
            std::string line = buffer_.substr(pos_, lf - pos_);
            pos_ = lf + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        searched = buffer_.size() - pos_;
        if (!Fill()) break;
    }
    if (pos_ == buffer_.size()) return std::nullopt;
    std::string line = buffer_.substr(pos_);
    pos_ = buffer_.size();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}
