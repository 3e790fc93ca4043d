/*
 * Checks that lines give the same tokens whichever way they are read. The first test sends one
 * text through DescriptionLines and TokenRing at three block sizes and expects the same 300 tokens
 * in order. The second builds a Token straight from a single line and holds it against TrimLine,
 * ClassifyElement and ReadAttribute applied to that line.
 */
#include "load/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/system_files.h"
#include "support/temp_dir.h"

namespace {

TEST(TokenRing, LinesHeldAheadGiveTheTokensOfEveryLineInOrder) {
    // Lines across block boundaries are read by Next, the others held ahead from the block.
    TempDir dir;
    std::string text;
    for (int k = 0; k < 300; ++k)
        text += k % 3 == 0 ? "<gate type='and'>\r\n" : k % 3 == 1 ? "<input id='N" + std::to_string(k) + "'>\n" : "</gate>\r";
    // The shortest line has 8 bytes with its CR, so at a block size of 7 every line crosses a
    // boundary; 64 holds a few lines and 65536 the whole text.
    for (size_t block : {7, 64, 1 << 16}) {
        SCOPED_TRACE(block);
        DescriptionLines lines(BytesOf(FileHandle(OpenForReading(dir.Write("t.txt", text)))), block);
        TokenRing tokens(lines);
        WireNameTable names;
        const Token* token = nullptr;
        for (int k = 0; k < 300; ++k) {
            ASSERT_TRUE(tokens.Next(names, token));
            if (k % 3 == 0) {
                EXPECT_EQ(token->element, Element::Gate);
                EXPECT_EQ(token->value.text, "and");
            } else if (k % 3 == 1) {
                EXPECT_EQ(token->element, Element::Input);
                EXPECT_EQ(token->value.text, "N" + std::to_string(k));
                // The hash ignores case: the token of N1 must carry the hash of n1, while its text
                // keeps the spelling of the file.
                EXPECT_EQ(token->value.hash, WireName("n" + std::to_string(k)).hash);
            } else {
                EXPECT_EQ(token->element, Element::EndGate);
            }
        }
        // The text ends in a lone CR, which must not yield one more, empty line.
        EXPECT_FALSE(tokens.Next(names, token));
    }
}

TEST(Token, LinesReadAtOnceGiveWhatTheScannerGives) {
    const char* const lines[] = {
        "<input id='a'>", "  <input id='a'>\t", "<input id='a", "<input id='", "<input id=''>",
        "<input id='a' id='b'>", "<input xid='p' id='q'>", "<input  id='a'>", "<INPUT id='a'>",
        "<input id=\"a\">", "<output id='y'>", "<output id='y' />", "<output id='", "<outputs id='y'>",
        "<gate type='and'>", "<gate type='sub net.txt'>", "<gate type='", "<gate  type='or'>",
        "<gate type='x' type='y'>", "<gatetype='x'>", "</gate>", "</GATE>", "</gate >", "</gates>", "</gate>'", "</net>", "<input>", "",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        Token token{std::string_view(line)};
        std::string_view t = TrimLine(line);
        Element element = ClassifyElement(t);
        EXPECT_EQ(token.element, element);
        // The expected values come from the scanner functions, so a malformed line needs
        // agreement, not a set result. The hash and head are compared for inputs and outputs
        // alone.
        if (element == Element::Input || element == Element::Output) {
            EXPECT_EQ(token.value.text, ReadAttribute(t, "id"));
            EXPECT_EQ(token.value.hash, WireName(ReadAttribute(t, "id")).hash);
            EXPECT_EQ(token.value.head, WireName(ReadAttribute(t, "id")).head);
        } else if (element == Element::Gate) {
            EXPECT_EQ(token.value.text, ReadAttribute(t, "type"));
        } else {
            EXPECT_TRUE(token.value.text.empty());
        }
    }
}

}  // namespace
