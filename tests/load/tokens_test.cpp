#include "load/tokens.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "platform/error.h"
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
                EXPECT_EQ(token->value.text, "and");
            } else if (k % 3 == 1) {
                EXPECT_EQ(token->element, Element::Input);
                EXPECT_EQ(token->value.text, "N" + std::to_string(k));
                EXPECT_EQ(token->value.hash, WireName("n" + std::to_string(k)).hash);
            } else {
                EXPECT_EQ(token->element, Element::EndGate);
            }
        }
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

struct Seen {
    Element element;
    std::string line, value;
    uint32_t hash;  // of a wire's name only
    bool operator==(const Seen&) const = default;
};

template <typename Tokens>
std::vector<Seen> TokensOf(const std::string& path, size_t block) {
    DescriptionLines lines(FileHandle(OpenForReading(path)), block);
    Tokens tokens(lines);
    WireNameTable names;
    std::vector<Seen> seen;
    for (const Token* token = nullptr; tokens.Next(names, token);)
        seen.push_back({token->element, std::string(token->line), std::string(token->value.text),
                        token->NamesWire() ? token->value.hash : 0});
    return seen;
}

TEST(TokenFeed, GivesWhatTheRingGivesOnOneProcessorOrMore) {
    // Enough lines to go round the batches many times, a line longer than a batch's text, and
    // lines that no longer fit the text of the batch before.
    std::string text;
    for (int k = 0; k < 40000; ++k) {
        text += k % 4 == 0 ? "<gate type='xor'>\r\n" : k % 4 == 1 ? "<input id='W" + std::to_string(k) + "'>\n"
              : k % 4 == 2 ? "  <output id='w" + std::to_string(k) + "'>\r" : "</gate>\n";
        if (k == 20001) text += "<input id='" + std::string(300000, 'x') + "'>\n" + std::string(70000, ' ') + "\n";
    }
    TempDir dir;
    std::string path = dir.Write("t.txt", text);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    for (bool one : {false, true}) {
        if (one) {
            cpu_set_t first;
            CPU_ZERO(&first);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &first);
                    break;
                }
            ASSERT_EQ(sched_setaffinity(0, sizeof first, &first), 0);
        }
        for (size_t block : {size_t{7}, size_t{4096}, size_t{1} << 20}) {
            SCOPED_TRACE(std::string(one ? "one processor" : "every processor") + ", block " + std::to_string(block));
            std::vector<Seen> expected = TokensOf<TokenRing>(path, block);
            ASSERT_EQ(expected.size(), 40002u);
            EXPECT_TRUE(TokensOf<TokenFeed>(path, block) == expected);
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(TokenFeed, StopsWhenLeftEarlyAndThrowsTheReadsError) {
    TempDir dir;
    std::string text;
    for (int k = 0; k < 100000; ++k) text += "<input id='i" + std::to_string(k) + "'>\n";
    DescriptionLines lines(FileHandle(OpenForReading(dir.Write("t.txt", text))), 1 << 12);
    WireNameTable names;
    const Token* token = nullptr;
    {
        TokenFeed tokens(lines);
        ASSERT_TRUE(tokens.Next(names, token));
        EXPECT_EQ(token->value.text, "i0");
    }
    DescriptionLines folder(FileHandle(OpenForReading(dir.Path())), 1 << 12);
    TokenFeed tokens(folder);
    EXPECT_THROW(tokens.Next(names, token), EInOutError);
    EXPECT_FALSE(tokens.Next(names, token));
}

}  // namespace
