/*
 * Writes a buffer at a given offset with pwrite, resuming after short writes and retrying
 * interrupted ones, without moving the descriptor's own position.
 */
#include "platform/write_at.h"

#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

void WriteFullyAt(int fd, uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it is reported as code 101 instead of looping
        // forever.
        if (written <= 0) ThrowInOutError(written < 0 ? errno : 101);
        bytes.remove_prefix(static_cast<size_t>(written));
        offset += static_cast<uint64_t>(written);
    }
}
