// How a process of a job ends when its starter stops it: mpirun and srun end every process with
// SIGTERM when one fails or is killed, or when the job is cancelled, and may kill the rest soon
// after the first has ended. So a half-written file is removed by whichever process ends first.
#pragma once

#include <string>

enum class StopEnding {
    BySignal,  // as the process would end without a handler
    WithLine,  // for the process that speaks for the job: its line on standard error, then exit 1
};

// Handles SIGTERM, SIGINT and SIGHUP: the file named by RemoveOnStop is removed, then the process
// ends as told. The line is lineHead, the signal's number and lineTail, each at most 200 bytes.
void HandleStopSignals(StopEnding ending, const std::string& lineHead = {}, const std::string& lineTail = {});
// The file a stop removes, once its name is whole; names over 4,095 bytes are not kept.
void RemoveOnStop(const std::string& name);
// The file has taken its target's name, and a stop leaves it.
void KeepOnStop();
// The job's error line is out: a stop then ends with exit 1 and writes nothing.
void StopLineWritten();
