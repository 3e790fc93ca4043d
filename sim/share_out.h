// Walks over a large net's gates or wires, shared out to a crew of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "sim/crew.h"

// How many threads share a walk over this many gates: from 65,536 on as many as there are
// processors, up to eight; below, one, since a smaller net is walked in a few milliseconds
// (random1m's walks take some 10 to 80 ms).
size_t ThreadsForGates(size_t gates);

// work(begin, end) over [0, count) in chunks, each of the crew's threads taking the next chunk as
// it comes free, so that on a host that gives uneven shares of its processors no thread waits on a
// slow one's fixed part.
void ShareOut(Crew& crew, size_t count, const std::function<void(size_t, size_t)>& work);

// count words of value, in huge pages where the system allows, written by the crew's threads so
// that they share the first touches of the pages.
std::unique_ptr<uint32_t[]> FilledOnThreads(Crew& crew, size_t count, uint32_t value);
