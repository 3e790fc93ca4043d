/*
 * Compares whole formatted messages for errors whose file names and texts hold control characters.
 */
#include "tools/common/tool_error.h"

#include <gtest/gtest.h>

namespace {

TEST(BadInputMessage, EscapesTheFileAndTheMessageAndKeepsOnlyTheLinesOfSeveral) {
    struct Case {
        const char* name;
        EBadInput error;
        const char* shown;
    };
    const Case kCases[] = {
        {"a file and a line", EBadInput("d\x1b]52;c;SGk\a/x.bench", 3, "'q\x7f' is never defined"),
         "d\\x1b]52;c;SGk\\x07/x.bench:3: error: 'q\\x7f' is never defined"},
        {"no file", EBadInput("", 0, "name 'a\tb\r'"), "gatesim-tool: error: name 'a\tb\\x0d'"},
        {"a line end from a name", EBadInput("new\nline.txt", 0, "cannot open \"new\nline.txt\""),
         "new\\x0aline.txt: error: cannot open \"new\\x0aline.txt\""},
        {"the lines of a peer program", EBadInput("", 0, "ERROR: a\x1b[2J\nERROR: b", MessageLines::Several),
         "gatesim-tool: error: ERROR: a\\x1b[2J\nERROR: b"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BadInputMessage("gatesim-tool", c.error), c.shown);
    }
}

}  // namespace
