#include "load/tokens.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

TEST(TokenRing, LinesHeldAheadGiveTheTokensOfEveryLineInOrder) {
    // Lines across block boundaries are read by Next, the others held ahead from the block.
    TempDir dir;
    std::string text;
    for (int k = 0; k < 300; ++k)
        text += k % 3 == 0 ? "<gate type='and'>\r\n" : k % 3 == 1 ? "<input id='N" + std::to_string(k) + "'>\n" : "</gate>\r";
    for (size_t block : {7, 64, 1 << 16}) {
        SCOPED_TRACE(block);
        DescriptionLines lines(FileHandle(OpenForReading(dir.Write("t.txt", text))), block);
        TokenRing tokens(lines);
        WireNameTable names;
        const Token* token = nullptr;
        for (int k = 0; k < 300; ++k) {
            ASSERT_TRUE(tokens.Next(names, token));
            if (k % 3 == 0) {
                EXPECT_EQ(token->element, Element::Gate);
                EXPECT_EQ(token->value, "and");
            } else if (k % 3 == 1) {
                EXPECT_EQ(token->element, Element::Input);
                EXPECT_EQ(token->value, "N" + std::to_string(k));
                EXPECT_EQ(token->hash, WireNameTable::Hash("n" + std::to_string(k)));
            } else {
                EXPECT_EQ(token->element, Element::EndGate);
            }
        }
        EXPECT_FALSE(tokens.Next(names, token));
    }
}

}  // namespace
