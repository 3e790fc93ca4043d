/*
 * Checks that EscapeControlBytes writes bytes below 0x20, except tab, and the byte 0x7f as \x with
 * two lower-case hex digits, and leaves other bytes alone. A table covers typical texts, then a
 * string of all 256 byte values covers the whole range.
 */
#include "platform/control_bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(EscapeControlBytes, WritesC0AndDelAsHexAndKeepsEveryOtherByte) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // Texts with a NUL inside need the s suffix, as a plain literal would end at the NUL when made
    // into a string.
    const Case kCases[] = {
        {"plain", "a b.txt", "a b.txt"},
        {"escape sequence", "\x1b[31mred", "\\x1b[31mred"},
        {"bell", "ding\a", "ding\\x07"},
        {"clipboard write", "\x1b]52;c;SGVsbG8=\x07", "\\x1b]52;c;SGVsbG8=\\x07"},
        {"line ends", "a\r\nb", "a\\x0d\\x0ab"},
        {"nul and unit separator", "a\0b\x1f"s, "a\\x00b\\x1f"},
        {"delete", "a\x7f", "a\\x7f"},
        {"tab", "a\tb", "a\tb"},
        {"bytes from 0x80", "\xc3\xa9\x80\x9b\xff", "\xc3\xa9\x80\x9b\xff"},
        {"a backslash stays", "\\x1b and \\", "\\x1b and \\"},
        {"empty", "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeControlBytes(c.text), c.shown);
    }
}

TEST(EscapeControlBytes, LeavesNoControlByteAndChangesNothingTheSecondTime) {
    std::string every;
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
    std::string shown = EscapeControlBytes(every);
    for (unsigned char c : shown) EXPECT_TRUE(c == '\t' || (c >= 0x20 && c != 0x7f)) << int(c);
    // 31 bytes below 0x20 besides tab, and 0x7f, make 32 escapes. Each grows from one byte to
    // four, so 256 bytes become 352.
    EXPECT_EQ(shown.size(), every.size() + 32 * 3);
    // Backslashes are not escaped, so the escapes already written pass through unchanged.
    EXPECT_EQ(EscapeControlBytes(shown), shown);
}

}  // namespace
