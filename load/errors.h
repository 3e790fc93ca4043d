// The exceptions that end a run. Every fault carries its class name, its message and the code
// address it came from. The core raises them and the platform layer, which tells the address,
// defines their constructors.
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
