// The exceptions that end a run, and the report they leave on standard error.
// Every fault raised anywhere carries its class name, its message and the code address it came from.
#pragma once

#include <string>

// EError and its kinds, which the core raises too; their constructors are defined here.
#include "load/errors.h"

// The EInOutError for an errno value: the named codes where one fits, otherwise "I/O error <errno>".
EInOutError InOutErrorFromErrno(int systemError);
[[noreturn]] void ThrowInOutError(int systemError);

// The same fault told of a file by its name, as the command lines tell a file's faults: "out.txt:
// Disk full". The dialogue's report never names the file.
EInOutError InOutErrorOf(const std::string& file, const EInOutError& error);

// Runs step; an EInOutError it throws is told of file.
template <class Step>
auto NamingFile(const std::string& file, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const EInOutError& error) {
        throw InOutErrorOf(file, error);
    }
}

// The message as the report's second line gives it: ended by a full stop, its control bytes
// escaped, since it quotes file names and names from files.
std::string ReportedMessage(const EError& error);

// "Exception <class> in module <program> at <address>.", the message, an empty line; CR LF.
std::string FormatErrorReport(const EError& error, const std::string& programName);
