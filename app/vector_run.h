// Runs every line of the vector file through the net and writes one result line per vector.
#pragma once

#include "platform/console.h"
#include "platform/text_files.h"
#include "sim/net.h"

// Reading overlaps evaluation on a second thread when the vector file is a regular file and the
// process may use more than one processor.
void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output);
// The same with the overlap chosen by the caller; results are the same either way.
void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output, bool overlap);
