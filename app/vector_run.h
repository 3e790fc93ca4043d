// Runs every line of the vector file through the net and writes one result line per vector.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "app/vectors.h"
#include "platform/console.h"
#include "app/vector_lines.h"
#include "sim/net.h"

// Called on the reading side before each stretch of lines read ahead, with its number (from 0) and
// the number of lines read before it; what it throws ends the run as a failed read would. For tests
// that make the reading side fail where no real failure can be forced.
using ReadAheadHook = std::function<void(size_t job, size_t linesRead)>;

struct RunSettings {
    // Threads that evaluate while another reads ahead; 0 for as many as the process may use
    // processors. Results are the same for every count.
    size_t threads = 0;
    // Whether lines are read ahead on a thread of their own; by default when the process may use
    // more than one processor. A read waiting on a pipe is ended when the run fails.
    std::optional<bool> overlap;
    LineEnd lineEnd = LineEnd::CrLf;
    // Called by the one reader only: a regular file read on every thread is not read ahead.
    ReadAheadHook hook;
    // When a regular file is read on every thread: the bytes of a stretch, and the bytes of results
    // that a stretch holds before it knows its place; 0 for the defaults. For tests that cut small
    // files in many ways.
    uint64_t stretchBytes = 0;
    size_t heldResults = 0;
};

struct RunReport {
    size_t vectors = 0;
    size_t referenceVectors = 0;  // lines too short for the program, or all of them without one
    bool compiled = false;        // whether the net had a program
    bool onePass = false;         // whether a short file ran on the one-pass engine instead
    size_t threads = 1;           // that evaluated
    bool placed = false;          // whether the results were copied to their places in the file
};

// An error of either side reaches the caller, after the result lines of every vector read before it.
// Of each line, vectors keeps no more than the net's inputs.
RunReport RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output, const RunSettings& settings = {});
