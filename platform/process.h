// The process around the program: its standard streams, its stack and its last words.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A closed standard stream must not be handed out again by the next open(): a description file on
// descriptor 1 would receive the results. Each closed one is put on read-only /dev/null, which reads
// as empty and fails every write. A closed pipe fails its writes instead of ending the process.
void GuardStandardStreams();

// Lets a write to a pipe whose reader has gone end the process by SIGPIPE, as it ends the other
// programs of a pipeline, where GuardStandardStreams had it fail instead.
void EndOnBrokenPipe();

// The value of the environment variable name; nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const char* name);

// Runs work on a thread with a stack as large as the system grants, and waits for it; on the
// calling thread where no such thread can be made.
void RunOnLargeStack(const std::function<void()>& work);

// Writes all of text to standard error, or as much as it takes; reports nothing.
void WriteToStandardError(std::string_view text);
