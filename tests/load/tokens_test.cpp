#include "load/tokens.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace {

TEST(ReadTokens, FailedReadReachesTheCallerOnEitherThread) {
    TempDir dir;
    for (bool onThread : {false, true}) {
        SCOPED_TRACE(onThread ? "on a thread" : "here");
        DescriptionLines lines(FileHandle(OpenForReading(dir.Path())), 4096);
        std::unique_ptr<TokenSource> tokens = ReadTokens(lines, onThread);
        WireNameTable names;
        const Token* token = nullptr;
        EXPECT_THROW(tokens->Next(names, token), EInOutError);
    }
}

TEST(ReadTokens, SourceLeftEarlyStopsItsThread) {
    TempDir dir;
    std::string text;
    for (int k = 0; k < 100000; ++k) text += "<input id='n" + std::to_string(k) + "'>\n";
    std::string file = dir.Write("many.txt", text);
    DescriptionLines lines(FileHandle(OpenForReading(file)), 1 << 12);
    std::unique_ptr<TokenSource> tokens = ReadTokens(lines, true);
    WireNameTable names;
    const Token* token = nullptr;
    ASSERT_TRUE(tokens->Next(names, token));
    EXPECT_EQ(token->element, Element::Input);
    EXPECT_EQ(token->value, "n0");
    EXPECT_EQ(token->hash, WireNameTable::Hash("N0"));
    tokens.reset();  // joins the scanning thread, which is blocked or still reading
}

}  // namespace
