// One vector file run across the ranks of an MPI job: each rank takes the lines of its byte range
// and writes their result lines at their own offsets into one file, which takes OUT's name only once
// every rank has succeeded.
#pragma once

#include <cstddef>
#include <string>

struct JobOptions {
    std::string net;
    std::string vectors;
    std::string output;
    size_t threads = 0;  // per rank; 0 for the processors the rank may use
    bool crlf = false;
    bool stats = false;
};

// Called by every rank between MPI_Init and MPI_Finalize. Returns the rank's exit code; rank 0 alone
// writes the error line, or the --stats line.
int RunSplitJob(const JobOptions& options);
