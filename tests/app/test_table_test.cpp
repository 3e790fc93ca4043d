#include "app/test_table.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace {

// A 4-bit adder's names: inputs a[0..3], b0..b3 (bits glued to their name), cin; outputs s[0..3],
// cout.
TableNames AdderNames() {
    return {{"a[0]", "a[1]", "a[2]", "a[3]", "b0", "b1", "b2", "b3", "cin"}, {"s[0]", "s[1]", "s[2]", "s[3]", "Cout"}};
}

struct Rows {
    std::vector<TableRow> rows;
    std::vector<std::string> errors;  // "LINE:COLUMN: text"
};

Rows ReadTable(const std::string& text, const TableNames& names, bool expand = true, bool collect = false) {
    TempDir dir;
    std::string file = dir.Write("t.test", text);
    Rows read;
    TestTable table("t.test", OpenInputFile(file), names);
    TableReading reading;
    reading.expand = expand;
    if (collect)
        reading.onRowError = [&](const ETableError& error) {
            read.errors.push_back(std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.text);
        };
    table.Read([&](const TableRow& row) { read.rows.push_back(row); }, reading);
    return read;
}

// Inputs and outputs by index: a[0..3] b0..b3 cin, then s[0..3] cout.
std::string Inputs(const TableRow& row) { return row.inputs; }

TEST(TestTable, EveryValueFormGivesItsBits) {
    struct Case {
        const char* value;   // of the bus s[4] (most significant first)
        const char* bits;    // s[0] s[1] s[2] s[3], by output index
    };
    const Case cases[] = {
        {"0110", "0110"},    // binary: exactly four digits, s[3] first
        {"1000", "0001"},
        {"0x6", "0110"},     // hexadecimal
        {"0XA", "0101"},
        {"0o5", "1010"},     // octal
        {"6", "0110"},       // decimal
        {"15", "1111"},
        {"0", "0000"},       // decimal, not four binary digits
        {"1x0-", "x0x1"},    // per-bit don't-care, x or -
        {"2212", "2122"},    // per-bit must be unknown
        {"0x-", "xxxx"},     // a hexadecimal digit not checked: four bits
        {"x", "xxxx"},       // a lone x: the whole bus not checked
        {"0b1x", "x100"},    // 0b with fewer digits than the width
        {"(3*3-4)", "1010"}, // an expression, outside loops too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Rows read = ReadTable(std::string("a[4] b[4] cin s[4]\n0 0 0 ") + c.value + "\n", AdderNames());
        ASSERT_EQ(read.rows.size(), 1u);
        EXPECT_EQ(read.rows[0].expected.substr(0, 4), c.bits);
        EXPECT_EQ(read.rows[0].expected[4], 'x');  // Cout has no column: not checked
    }
}

TEST(TestTable, ColumnsInAnyOrderByNameOfAnyCaseWithBusesAndLists) {
    Rows read = ReadTable("# the header may come after comments\n\n"
                          "COUT | cin b[4] lo=a[1],a[0] hi=a[3],a[2]   # buses by width or by list\n"
                          "1    | 1   0xC  2      1\n",
                          AdderNames());
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0].line, 4);
    EXPECT_EQ(read.rows[0].repeat, 0u);
    EXPECT_EQ(Inputs(read.rows[0]), "01100011" "1");  // a = 0110 (a[0] first), b = 1100 (b0 first)
    EXPECT_EQ(read.rows[0].expected, "xxxx1");
}

TEST(TestTable, StarGivesEveryCombinationFirstColumnSlowest) {
    Rows read = ReadTable("cin b[4] a[4] s[4] Cout\n* 0 * x x\n", AdderNames());
    ASSERT_EQ(read.rows.size(), 32u);
    EXPECT_EQ(Inputs(read.rows[0]), "00000000" "0");
    EXPECT_EQ(Inputs(read.rows[1]), "10000000" "0");   // a counts first: a[0] is its low bit
    EXPECT_EQ(Inputs(read.rows[15]), "11110000" "0");
    EXPECT_EQ(Inputs(read.rows[16]), "00000000" "1");  // then cin
    EXPECT_EQ(read.rows[0].repeat, 1u);
    EXPECT_EQ(read.rows[31].repeat, 32u);
    EXPECT_EQ(read.rows[31].line, 2);
}

TEST(TestTable, AnOutputsExpressionNamesTheRowsInputs) {
    Rows read = ReadTable("a[4] b[4] cin s[4] Cout\n* 0x3 * (a+b+cin) ((a+b+cin)>>4)\n", AdderNames());
    ASSERT_EQ(read.rows.size(), 32u);
    EXPECT_EQ(read.rows[0].expected, "1100" "0");   // 0+3+0 = 3, s[0] first
    EXPECT_EQ(read.rows[29].expected, "0100" "1");  // a = 14, cin = 1: 18, s = 2 after the wrap, carry 1
}

TEST(TestTable, LoopsNestAndTheirExpressionsWrapToTheColumn) {
    Rows read;
    try {
        read = ReadTable("a[4] b[4] cin s[4] Cout\n"
                          "for i in 14..15\n"
                          "  for j in 0..1\n"
                          "    (i) (j) 0 (i+j) ((i+j)>>4)\n"
                          "  end\n"
                          "  0 0 1 1 0\n"
                          "end\n",
                          AdderNames());
    } catch (const ETableError& error) {
        FAIL() << error.Message();
    }
    ASSERT_EQ(read.rows.size(), 6u);
    std::vector<std::string> expected = {"0111" "0000" "0", "0111" "1000" "0", "0000" "0000" "1",
                                         "1111" "0000" "0", "1111" "1000" "0", "0000" "0000" "1"};
    std::vector<std::string> outputs = {"01110", "11110", "1000x", "11110", "00001", "1000x"};
    outputs[2] = outputs[5] = "10000";
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(read.rows[k].inputs, expected[k]);
        EXPECT_EQ(read.rows[k].expected, outputs[k]);
    }
    EXPECT_EQ(read.rows[4].line, 4);
    EXPECT_EQ(read.rows[4].repeat, 4u);  // the fourth row of line 4
    EXPECT_EQ(read.rows[5].repeat, 2u);

    // Unexpanded, for a check: every line once, loops at their first values.
    EXPECT_EQ(ReadTable("a[4] b[4] cin s[4] Cout\nfor i in 0..15\n (i) * 0 x x\nend\n", AdderNames(), false).rows.size(), 1u);
}

TEST(TestTable, UnknownInputsOnlyLast) {
    Rows read = ReadTable("cin b[4] a[4]\n2 2222 0101\n", AdderNames());
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0].inputs, "1010" "2222" "2");
}

TEST(TestTable, FaultsAtTheirPlaces) {
    struct Case {
        const char* text;
        const char* error;  // LINE:COLUMN: text
    };
    const Case cases[] = {
        {"a[4] b[4] cin coutt\n", "1:15: 'coutt' is neither an input nor an output of the net; did you mean 'Cout'?"},
        {"a[5] b[4] cin\n", "1:1: bus 'a[5]' has no bit 4: the net has no input or output 'a[4]' or 'a4'"},
        {"a[4] b[4]\n", "1:1: input 'cin' has no column: every input of the net needs one"},
        {"a[4] b[4] cin a[0]\n", "1:15: input 'a[0]' already has a column: 'a[4]'"},
        {"a[4] b[4] cin x=s[0],cin\n", "1:15: bus 'x' mixes inputs and outputs"},
        {"\n# nothing\n", "3:1: the table has no header line of names"},
        {"a[4] b[4] cin\nfor i in 0..3\n0 0 0\n", "2:1: 'for' without its 'end'"},
        {"a[4] b[4] cin\nend\n", "2:1: 'end' without its 'for'"},
        {"a[4] b[4] cin\nfor i in 3..1\nend\n", "2:10: the loop's last value is below its first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ReadTable(c.text, AdderNames());
            ADD_FAILURE() << "no fault";
        } catch (const ETableError& error) {
            EXPECT_EQ(std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.text, c.error);
        }
    }
}

TEST(TestTable, RowFaultsAreEachToldAndTheReadingGoesOn) {
    Rows read = ReadTable("a[4] b[4] cin s[4]\n"
                          "1 2 0\n"
                          "1 2 0 3 4\n"
                          "16 0 0 0\n"
                          "0x1F 0 0 0\n"
                          "0 0 x 0\n"
                          "0 0 0 *\n"
                          "2 0 0 0\n"
                          "0 0 0 12a\n"
                          "0 0 0 (j)\n"
                          "0 0 0 0\n",
                          AdderNames(), true, true);
    std::vector<std::string> expected = {
        "2:6: the row has 3 values, the header 4 columns",
        "3:9: a value beyond the header's 4 columns",
        "4:1: '16' is too wide for input bus 'a[4]' of 4 bits",
        "5:1: '0x1F' is too wide for input bus 'a[4]' of 4 bits",
        "6:5: an input is given, not checked: write 2 to leave input 'cin' unknown, or * for every value",
        "7:7: * stands for every value of an input; an output that is not checked is x",
        "9:7: '12a' is not a value of output bus 's[4]' of 4 bits: write its 4 binary digits, 0x, 0o or decimal, 2 for unknown or x "
        "for not checked",
        "10:8: 'j' is neither a loop variable nor a known input here",
    };
    EXPECT_EQ(read.errors, expected);
    // "2" on four bits is the number 2, not four unknown bits.
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[0].line, 8);
    EXPECT_EQ(read.rows[0].inputs, "0100" "0000" "0");
    EXPECT_EQ(read.rows[1].line, 11);
}

// A row outside any loop may be read by a path of its own for plain values; inside a loop it is
// always read by the general one. Both must give the same rows and the same faults.
TEST(TestTable, PlainRowsReadAsInsideALoop) {
    // Buses whose bits run up from the least significant index (a[4], s[4], lo), one whose bits run
    // the other way (up) and single bits.
    const std::string header = "a[4] up=b0,b1,b2,b3 cin | s[4] lo=Cout\n";
    const char* rows[] = {
        "0x6 0xa 1 | 0x9 1",
        "0XF 0xB 0 | 0x0000f 0",      // leading zeros beyond the width
        "0x1f 0 0 | 0 0",             // too wide
        "0x 0 0 | 0 0",
        "0110 1001 1 | 1x0- x",       // binary, with outputs not checked
        "0110 1001 1 | 2212 2",
        "0110 1001 2 | 0 0",          // an unknown input
        "0110 1001 x | 0 0",
        "0x6|0xa 1 | 0 0",
        "| 0x6 0xa 1 | 0x9 1 | # a comment",
        "0x6\t0xa\t1\t0x9\t1#c",
        "0x6 0xa 1 0x9",              // too few
        "0x6 0xa 1 0x9 1 1",          // too many
        "0x6 0xa 1 0x9 (1)",
        "0x6 0xa 1 0x9) 1",
        "0x6 0xa 1 0xg 1",
        "6 10 1 9 1",                 // decimal
        "011 1001 1 0 0",             // binary of the wrong width is decimal
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        Rows plain = ReadTable(header + row + "\n", AdderNames(), true, true);
        Rows looped = ReadTable(header + "for i in 0..0\n" + row + "\nend\n", AdderNames(), true, true);
        ASSERT_EQ(plain.rows.size(), looped.rows.size());
        for (size_t k = 0; k < plain.rows.size(); ++k) {
            EXPECT_EQ(plain.rows[k].inputs, looped.rows[k].inputs);
            EXPECT_EQ(plain.rows[k].expected, looped.rows[k].expected);
        }
        // The loop's line comes before the row.
        std::vector<std::string> errors;
        for (const std::string& error : looped.errors) errors.push_back("2" + error.substr(1));
        EXPECT_EQ(plain.errors, errors);
    }
}

TEST(TestTable, ValueTexts) {
    EXPECT_EQ(DecimalOfBits("0000"), "0");
    EXPECT_EQ(DecimalOfBits(std::string(128, '1')), "340282366920938463463374607431768211455");
    EXPECT_EQ(HexOfBits("10110"), "0x16");
    EXPECT_EQ(ValueText("1"), "1");
    EXPECT_EQ(ValueText("1011"), "11");
    EXPECT_EQ(ValueText("1021"), "1021");
    EXPECT_EQ(ValueText(std::string(16, '1')), "65535");
    EXPECT_EQ(ValueText("1" + std::string(16, '0')), "0x10000");
}

}  // namespace
