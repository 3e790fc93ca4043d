// Runs every line of the vector file through the net and writes one result line per vector.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/console.h"
#include "platform/text_files.h"
#include "sim/net.h"

// Reading overlaps evaluation on a second thread when the vector file is a regular file and the
// process may use more than one processor. An error of either thread reaches the caller, after the
// result lines of every vector read before it.
void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output);
// The same with the overlap chosen by the caller; results are the same either way.
void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output, bool overlap);

// Called on the reading thread before each stretch of lines read ahead, with its number (from 0)
// and the number of lines read before it; what it throws ends the run as a failed read would. For
// tests that make the reading side fail where no real failure can be forced.
using ReadAheadHook = std::function<void(size_t job, size_t linesRead)>;
void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output, bool overlap, const ReadAheadHook& hook);
