// A vector file that is a regular file, read on every thread: its bytes are cut into stretches at
// line starts, and each thread reads, packs, evaluates and formats stretches of its own. Every
// result line has the same length, so a stretch's place among the results is known once the lines
// before it are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/vector_run.h"
#include "sim/compiled_net.h"

// Runs the full lines of bytes on threads (the caller's among them) and writes their results in
// file order, one piece after another; or, to an output that allows placing, copies each stretch's
// results to its place in the file from whichever thread made them. Stops
// at the first line too short for the program and gives its offset in the file, for the rest to be
// run by one reader; nothing when every line was run. A failure is raised after the results of the
// lines before it. The report's threads are all that ran stretches, the caller's among them.
std::optional<uint64_t> RunStretches(CompiledNet& program, const VectorLines::Bytes& bytes, ConsoleOutput& output,
                                     const RunSettings& settings, size_t threads, RunReport& report);
