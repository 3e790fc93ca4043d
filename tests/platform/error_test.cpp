/*
 * Checks how errno values become EInOutError exceptions and how an exception becomes the text of a
 * report. The report names the class, module and address on one line and the message on the next,
 * with CR LF line ends and a blank line to finish. Control bytes are escaped while the report is
 * formatted, and the exception's own message keeps them.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <regex>

namespace {

TEST(InOutError, MapsErrnoToTheRunTimeCodes) {
    struct Case {
        int systemError;
        int code;
        const char* message;
    };
    // The last two rows have no run-time code of their own: the errno value passes through and
    // appears in the message. EIO is 5 on Linux, so code 5 can come with two different messages.
    const Case cases[] = {
        {ENOENT, 2, "File not found"},   {ENAMETOOLONG, 3, "Invalid filename"},
        {EMFILE, 4, "Too many open files"}, {ENFILE, 4, "Too many open files"},
        {EACCES, 5, "File access denied"}, {EPERM, 5, "File access denied"},
        {EISDIR, 5, "File access denied"}, {ENOSPC, 101, "Disk full"},
        {EDQUOT, 101, "Disk full"},      {EPIPE, EPIPE, "I/O error 32"},
        {EIO, EIO, "I/O error 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EInOutError error = InOutErrorFromErrno(c.systemError);
        EXPECT_EQ(error.Code(), c.code);
        EXPECT_EQ(error.Message(), c.message);
        EXPECT_EQ(error.ClassName(), "EInOutError");
    }
}

TEST(ErrorReport, HasClassModuleAddressAndMessageWithOneFullStop) {
    std::string report = FormatErrorReport(EInOutError(101), "gatesim");
    // "Disk full" has no full stop of its own, so the report adds one. The address differs from
    // run to run, so just its form is matched: eight upper-case hex digits.
    EXPECT_TRUE(std::regex_match(report, std::regex("Exception EInOutError in module gatesim at [0-9A-F]{8}\\.\r\n"
                                                    "Disk full\\.\r\n\r\n")))
        << report;
    EFOpenError open("/x/y.txt", ENOENT);
    EXPECT_EQ(open.Message(), "Cannot open file \"/x/y.txt\". No such file or directory");
    class EDotted : public EError {
    public:
        EDotted() : EError("EDotted", "Ends in a stop.") {}
    };
    // A message that already ends in a stop must not get a second one.
    EXPECT_NE(FormatErrorReport(EDotted(), "g").find("\r\nEnds in a stop.\r\n\r\n"), std::string::npos);
}

TEST(ErrorReport, QuotesNamesWithTheirControlBytesEscaped) {
    EFOpenError open("/x/\x1b]52;c;SGk=\a\r\x7f\t\xc3\xa9.txt", ENOENT);
    char address[16];
    // The address can't be known beforehand, so it is taken from the exception and written in the
    // report's own format.
    std::snprintf(address, sizeof address, "%08X", open.Address());
    // The module name is escaped as well as the message, while the tab and the two UTF-8 bytes
    // stay as they are.
    EXPECT_EQ(FormatErrorReport(open, "gate\x1bsim"),
              std::string("Exception EFOpenError in module gate\\x1bsim at ") + address +
                  ".\r\nCannot open file \"/x/\\x1b]52;c;SGk=\\x07\\x0d\\x7f\t\xc3\xa9.txt\". No such file or directory.\r\n\r\n");
    // The exception keeps the exact name; only what is written is escaped.
    EXPECT_EQ(open.Message(), "Cannot open file \"/x/\x1b]52;c;SGk=\a\r\x7f\t\xc3\xa9.txt\". No such file or directory");
}

}  // namespace
