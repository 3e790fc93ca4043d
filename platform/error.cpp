/*
 * Builds the exceptions and the text that reports them. InOutErrorFromErrno turns an errno value
 * into a run-time code, and InOutMessage gives the named codes their words, while EError's
 * constructor records where it was called from. FormatErrorReport later joins class, module,
 * address and message, with ReportedMessage supplying the message line.
 */
#include "platform/error.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/control_bytes.h"

namespace {

// Kept out of line so that its return address lies in the code that raised the error.
[[gnu::noinline]] uint32_t CallerOffset(const void* returnAddress) {
    Dl_info info{};
    if (dladdr(returnAddress, &info) == 0 || info.dli_fbase == nullptr) return 0;
    // Subtracting the load address makes the result independent of where the image was placed:
    // 0x401234 in an image at 0x400000 gives 0x1234.
    auto offset = reinterpret_cast<uintptr_t>(returnAddress) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    return static_cast<uint32_t>(offset);
}

// The messages of the codes that InOutErrorFromErrno raises.
std::string InOutMessage(int code) {
    switch (code) {
        case 2: return "File not found";
        case 3: return "Invalid filename";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 101: return "Disk full";
        default: return "I/O error " + std::to_string(code);
    }
}

std::string TrimReason(std::string reason) {
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
    return reason;
}

}  // namespace

[[gnu::noinline]] EError::EError(std::string className, std::string message)
    : className_(std::move(className)), message_(std::move(message)),
      address_(CallerOffset(__builtin_return_address(0))) {}

EInOutError InOutErrorFromErrno(int systemError) {
    switch (systemError) {
        case ENOENT: return EInOutError(2);
        case ENAMETOOLONG: return EInOutError(3);
        case EMFILE:
        case ENFILE: return EInOutError(4);
        case EACCES:
        case EPERM:
        case EISDIR: return EInOutError(5);
        case ENOSPC:
        case EDQUOT: return EInOutError(101);
        // The errno itself becomes the code here, so the message is passed in: on Linux EIO is 5,
        // which InOutMessage would call "File access denied".
        default: return EInOutError(systemError, "I/O error " + std::to_string(systemError));
    }
}

EInOutError::EInOutError(int code) : EError("EInOutError", InOutMessage(code)), code_(code) {}

EInOutError::EInOutError(int code, std::string message) : EError("EInOutError", std::move(message)), code_(code) {}

EFOpenError::EFOpenError(const std::string& fullPath, int systemError)
    : EError("EFOpenError",
             "Cannot open file \"" + fullPath + "\". " + TrimReason(std::strerror(systemError))),
      systemError_(systemError) {}

void ThrowInOutError(int systemError) { throw InOutErrorFromErrno(systemError); }

EInOutError InOutErrorOf(const std::string& file, const EInOutError& error) {
    return EInOutError(error.Code(), file + ": " + error.Message());
}

std::string ReportedMessage(const EError& error) {
    std::string message = error.Message();
    // An empty message becomes a lone full stop; one that already ends in a stop gets no second.
    if (message.empty() || message.back() != '.') message += '.';
    return EscapeControlBytes(message);
}

std::string FormatErrorReport(const EError& error, const std::string& programName) {
    char address[16];
    // A 32-bit value needs at most eight hex digits, so with the terminating null 9 of the 16
    // bytes are used.
    std::snprintf(address, sizeof address, "%08X", error.Address());
    return "Exception " + error.ClassName() + " in module " + EscapeControlBytes(programName) + " at " + address +
           ".\r\n" + ReportedMessage(error) + "\r\n\r\n";
}
