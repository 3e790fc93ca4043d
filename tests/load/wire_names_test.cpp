#include "load/wire_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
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

TEST(WireNameTable, ShortAndLongNamesAreToldApartByEveryByte) {
    // Names of up to 8 bytes are compared by a folded word, longer ones and those ending in a NUL
    // byte by their bytes.
    using namespace std::string_literals;
    const std::string spellings[][2] = {
        {"abcdefgh", "ABCDEFGH"}, {"abcdefghi", "ABCDEFGHI"}, {"abcdefgh1", "AbCdEfGh1"},
        {"a\0"s, "A\0"s}, {"a\0\0"s, "A\0\0"s}, {"\0"s, "\0"s}, {"abcdefg\0"s, "ABCDEFG\0"s},
        {"abcdefgh\0"s, "ABCDEFGH\0"s}, {"ab\0cd"s, "AB\0CD"s}, {"x{", "X{"}, {"x@", "x@"},
        {"abcdefghijklmnopq", "abcdefghijklmnopQ"}, {"abcdefghijklmnop", "ABCDEFGHIJKLMNOP"},
        {"abc", "ABC"}, {"ab", "aB"}, {"a", "A"},
    };
    WireNameTable names;
    for (const auto& spelling : spellings) names.Append(spelling[0]);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(spellings)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(names.Find(spellings[i][1]), i);
        EXPECT_EQ(names.FindOrAppend(spellings[i][1]), i);
    }
    EXPECT_EQ(names.Find("X["), -1);  // '[' is not a folded '{'
    EXPECT_EQ(names.Find("abcdefghijklmnop!"), -1);
    EXPECT_EQ(names.Size(), static_cast<int32_t>(std::size(spellings)));
}

TEST(WireNameTable, KeepsEveryNameAcrossGrowth) {
    WireNameTable names;
    // Every fifth name is too long to be held in its slot.
    auto name = [](int i) { return (i % 5 == 0 ? "long_wire_name_" : "w") + std::to_string(i); };
    for (int i = 0; i < 100000; ++i) names.Append(name(i));
    names.Append("W77");
    names.Append("LONG_WIRE_NAME_80");
    for (int i = 0; i < 100000; i += i < 100 ? 1 : 997) {
        std::string upper = name(i);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(names.Find(upper), i == 77 ? 100000 : i == 80 ? 100001 : i);
    }
    EXPECT_EQ(names.Find("W77"), 100000);
    EXPECT_EQ(names.Find("long_wire_name_80"), 100001);
    EXPECT_EQ(names.Find("w100000"), -1);
}

TEST(WireNameTable, KeepsNamesLongerThanTheBlocksTheyComeTo) {
    // Long names lie in blocks of 4 KiB growing to 2 MiB; a name longer than the next block gets
    // one of its own, and the names after it go on in blocks of the usual sizes.
    const std::string names[] = {
        "first_long_name", std::string(10000, 'a'), "after_a_block_of_its_own_1",
        std::string(3 << 20, 'b') + "c", std::string(3 << 20, 'b') + "d", "after_a_block_of_its_own_2",
    };
    WireNameTable table;
    for (const std::string& name : names) table.Append(name);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(names)); ++i) {
        SCOPED_TRACE(i);
        std::string upper = names[i];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(table.Find(upper), i);
    }
    EXPECT_EQ(table.Find(std::string(10000, 'a') + "a"), -1);
    EXPECT_EQ(table.Find(std::string(3 << 20, 'b') + "e"), -1);
}

}  // namespace
