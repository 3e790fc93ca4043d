// Work over a range shared out to threads in chunks, each thread taking the next chunk as it comes
// free, so that on a host that gives uneven shares of its processors no thread waits on a slow
// one's fixed part.
#pragma once

#include <cstddef>
#include <functional>

// Runs work(begin, end) over [0, count) in chunks of chunk, on up to threads threads, the calling
// one among them; fewer where the system gives no more. work must not throw.
void ShareOut(size_t count, size_t chunk, size_t threads, const std::function<void(size_t, size_t)>& work);

// How many threads share a walk over this many gates: from 65,536 on as many as there are
// processors, up to eight; below, one, since a smaller net is walked in a few milliseconds
// (random1m's walks take some 10 to 80 ms).
size_t ThreadsForGates(size_t gates);
