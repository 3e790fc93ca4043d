// What a run reading a regular file on every thread needs, whatever the file holds: its bytes cut
// into stretches that start at line starts, and the program's twins on threads of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "sim/compiled_net.h"

// The bytes of a stretch of a file of size bytes read on threads threads; given, where not 0, is a
// setting's. About a sixteenth of each thread's share, so that a thread slowed by the machine's
// other load holds up little, and no fewer bytes than make their hand-offs cheap beside their work.
uint64_t StretchBytes(uint64_t size, size_t threads, uint64_t given);

// Where the stretches of [begin, end) start: stretch k at the first line start at or after its
// share's start. Threads may ask at once; a line longer than many shares is searched once.
class StretchCuts {
public:
    StretchCuts(uint64_t begin, uint64_t end, uint64_t stride)
        : begin_(begin), end_(end), stride_(stride), count_((end - begin + stride - 1) / stride) {}

    size_t Count() const { return count_; }
    uint64_t Stride() const { return stride_; }

    // lineStart(from) gives the first line start at or after from, or the end.
    template <typename LineStart>
    uint64_t Cut(size_t k, const LineStart& lineStart) {
        if (k == 0) return begin_;
        if (k >= count_) return end_;
        uint64_t from = begin_ + k * stride_;
        {
            std::lock_guard lock(mutex_);
            if (from > cutFrom_ && from <= cutAt_) return cutAt_;
        }
        uint64_t at = lineStart(from);
        std::lock_guard lock(mutex_);
        // No line starts in (cutFrom_, cutAt_).
        if (at > cutAt_) {
            cutFrom_ = from;
            cutAt_ = at;
        }
        return at;
    }

private:
    uint64_t begin_, end_, stride_;
    size_t count_;
    std::mutex mutex_;
    uint64_t cutFrom_ = 0, cutAt_ = 0;
};

// Runs work with the program on the calling thread and with a twin of it on each of up to
// threads - 1 more, as many as memory and the system give, and waits for them all. work must not
// throw. Returns how many threads ran it beside the caller.
size_t RunOnTwins(CompiledNet& program, size_t threads, const std::function<void(CompiledNet&)>& work);
