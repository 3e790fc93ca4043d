// The exceptions that end a run, and the report they leave on standard error.
// Every fault raised anywhere carries its class name, its message and the code address it came from.
#pragma once

#include <cstdint>
#include <string>

class EError {
public:
    EError(std::string className, std::string message);
    virtual ~EError() = default;

    const std::string& ClassName() const { return className_; }
    const std::string& Message() const { return message_; }
    // Offset of the raising code from the start of the executable image.
    uint32_t Address() const { return address_; }

private:
    std::string className_;
    std::string message_;
    uint32_t address_;
};

// A failed console or text-file operation; the code follows the classic run-time numbering
// (2 file not found, 5 access denied, 101 disk full, ...).
class EInOutError : public EError {
public:
    explicit EInOutError(int code);
    EInOutError(int code, std::string message);
    int Code() const { return code_; }

private:
    int code_;
};

// A description file that cannot be opened for reading.
class EFOpenError : public EError {
public:
    EFOpenError(const std::string& fullPath, int systemError);
    int SystemError() const { return systemError_; }

private:
    int systemError_;
};

class EOutOfMemory : public EError {
public:
    EOutOfMemory() : EError("EOutOfMemory", "Out of memory") {}
};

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
