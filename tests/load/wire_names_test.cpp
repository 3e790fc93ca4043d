#include "load/wire_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WireNameTable, FoldsAsciiLettersOnlyAndFindsTheLastDuplicate) {
    WireNameTable names;
    EXPECT_EQ(names.Find("a"), -1);
    EXPECT_EQ(names.Append("Clk"), 0);
    EXPECT_EQ(names.Append("x"), 1);
    EXPECT_EQ(names.Append("CLK"), 2);
    EXPECT_EQ(names.Append("é"), 3);
    EXPECT_EQ(names.Append(""), 4);
    EXPECT_EQ(names.Find("clk"), 2);
    EXPECT_EQ(names.Find("X"), 1);
    EXPECT_EQ(names.Find("É"), -1);  // UTF-8 bytes compare exactly
    EXPECT_EQ(names.Find("é"), 3);
    EXPECT_EQ(names.Find(""), 4);
    EXPECT_EQ(names.Find("cl"), -1);
    EXPECT_EQ(names.Size(), 5);
}

TEST(WireNameTable, KeepsEveryNameAcrossGrowth) {
    WireNameTable names;
    for (int i = 0; i < 100000; ++i) names.Append("w" + std::to_string(i));
    names.Append("W77");
    for (int i = 0; i < 100000; i += 997) EXPECT_EQ(names.Find("W" + std::to_string(i)), i == 77 ? 100000 : i);
    EXPECT_EQ(names.Find("W77"), 100000);
    EXPECT_EQ(names.Find("w100000"), -1);
}

}  // namespace
