/*
 * Copies the bytes into an anonymous memory file and returns its handle, which closes the
 * descriptor on any throw.
 */
#include "platform/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

FileHandle MemoryFile(std::string_view bytes) {
    FileHandle file(::memfd_create("gatesim-lines", MFD_CLOEXEC));
    if (file.Get() < 0) ThrowInOutError(errno);
    // A write may take only part, so each turn resumes at written; empty input skips the loop.
    for (size_t written = 0; written < bytes.size();) {
        ssize_t done = ::write(file.Get(), bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) ThrowInOutError(errno);
        written += static_cast<size_t>(done);
    }
    // The writes left the offset at the end, where a sequential read would find nothing.
    if (::lseek(file.Get(), 0, SEEK_SET) < 0) ThrowInOutError(errno);
    return file;
}
