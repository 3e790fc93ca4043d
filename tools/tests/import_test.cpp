/*
 * Runs bench, BLIF and Yosys JSON sources through their readers and checks the resulting Design by
 * what it computes: ImportedTruthTable gives the outputs for all input vectors, to be compared
 * with a table worked out by hand. Sources that must be refused go through ExpectBadInput, which
 * checks the line and message of the EBadInput. The remaining tests look at the steps on the way
 * out, namely how wires are renamed to fit a description file and how input vectors are generated.
 */
#include <gtest/gtest.h>

#include <set>

#include "tools/common/tool_error.h"
#include "tools/import/bench_reader.h"
#include "tools/import/blif_reader.h"
#include "tools/import/description_writer.h"
#include "tools/import/vector_writer.h"
#include "tools/import/wire_renamer.h"
#include "tools/import/yosys_reader.h"
#include "tools/tests/net_truth.h"

namespace {

// The expected text has one group a vector, counting up from all zeros, and one digit an output
// within a group. For "buffer and not", "01 10" means that a = 0 gives y = 0 and z = 1, and a = 1
// the reverse.
struct TruthCase {
    const char* name;
    const char* source;
    const char* expected;  // result lines of all vectors, input 0 most significant
};

// Gates listed against the signal flow must still come out in an order that settles in one pass.
const TruthCase kBenchCases[] = {
    {"nand", "INPUT(a)\nINPUT(b)\nOUTPUT(y)\ny = NAND(a, b)\n", "1 1 1 0"},
    {"nor", "INPUT(a)\nINPUT(b)\nOUTPUT(y)\ny = nor(a, b)\n", "1 0 0 0"},
    {"xnor", "INPUT(a)\nINPUT(b)\nOUTPUT(y)\ny = XNOR(a, b)\n", "1 0 0 1"},
    {"buffer and not", "INPUT(a)\nOUTPUT(y)\nOUTPUT(z)\ny = BUFF(a)\nz = NOT(a)\n", "01 10"},
    {"three-input and, against the flow", "INPUT(a)\nINPUT(b)\nOUTPUT(y)\ny = NOT(t)\nt = AND(a, b, u)\nu = OR(a, b)\n",
     "1 1 1 0"},
    {"output that is an input", "INPUT(a)\nINPUT(b)\nOUTPUT(b)\nOUTPUT(y)\ny = XOR(a, b)\n", "00 11 01 10"},
    {"names equal but for case are two wires", "INPUT(a)\nINPUT(A)\nOUTPUT(y)\ny = AND(a, n)\nn = NOT(A)\n",
     "0 0 1 0"},
    {"comments and blank lines", "# c\n\nINPUT(a)  # in\nOUTPUT(y)\n  y = not( a )\n", "1 0"},
};

TEST(BenchImport, TruthTablesSettleInOnePass) {
    for (const TruthCase& c : kBenchCases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        // Starts as false, so the check below also fails if the flag is never set.
        bool onePass = false;
        // The last argument names the module, as the bench sources hold no name of their own. The
        // case listed against the flow defines y from t and t from u before u itself: for a = b =
        // 1, u and t are 1 and y is 0, which comes out in one pass only if the gates are put in
        // order first.
        EXPECT_EQ(ImportedTruthTable(ReadBench(c.source, "t.bench", "t"), folder, &onePass), c.expected);
        EXPECT_TRUE(onePass);
    }
}

// A row is an and of its literals, with - for an input that does not matter, and the rows of a
// cover are joined by or. Rows ending in 0 list where the output is 0, so "11 0" gives 1 1 1 0. A
// cover without inputs is a constant: 1 with a row "1", and 0 with no row at all.
const TruthCase kBlifCases[] = {
    {"and", ".model m\n.inputs a b\n.outputs y\n.names a b y\n11 1\n.end\n", "0 0 0 1"},
    {"or of two rows", ".model m\n.inputs a b\n.outputs y\n.names a b y\n1- 1\n-1 1\n.end\n", "0 1 1 1"},
    {"off-set cover", ".model m\n.inputs a b\n.outputs y\n.names a b y\n11 0\n.end\n", "1 1 1 0"},
    {"xor from negated literals", ".model m\n.inputs a b\n.outputs y\n.names a b y\n10 1\n01 1\n.end\n", "0 1 1 0"},
    {"single negated literal", ".model m\n.inputs a b\n.outputs y\n.names a b y\n0- 1\n.end\n", "1 1 0 0"},
    {"row of don't-cares", ".model m\n.inputs a b\n.outputs y\n.names a b y\n-- 1\n.end\n", "1 1 1 1"},
    {"constants", ".model m\n.inputs a\n.outputs one zero\n.names one\n1\n.names zero\n.end\n", "10 10"},
    {"buffer", ".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n.end\n", "0 1"},
    {"continued lines and chained covers",
     ".model m\n.inputs a \\\n b\n.outputs y\n.names t y\n0 1\n.names a b t\n11 1\n.end\n", "1 1 1 0"},
};

TEST(BlifImport, CoversBecomeAndOrNot) {
    for (const TruthCase& c : kBlifCases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        bool onePass = false;
        EXPECT_EQ(ImportedTruthTable(ReadBlif(c.source, "t.blif"), folder, &onePass), c.expected);
        // Holds for the chained covers as well, where y is computed from t before the cover of t
        // is listed.
        EXPECT_TRUE(onePass);
    }
}

struct ErrorCase {
    const char* name;
    const char* source;
    // 0 when the error belongs to no single line, such as a module without outputs.
    int line;
    const char* message;
};

// Takes a callable so that the work runs inside the try block. An argument computed by the caller
// would throw before the block is entered.
void ExpectBadInput(const std::function<void()>& read, const ErrorCase& c) {
    try {
        read();
        ADD_FAILURE() << "no error";
    } catch (const EBadInput& error) {
        EXPECT_EQ(error.Line(), c.line);
        EXPECT_EQ(error.Message(), c.message);
    }
}

const ErrorCase kBenchErrors[] = {
    {"unknown type", "INPUT(a)\nOUTPUT(y)\ny = MAJ(a, a, a)\n", 3, "unknown gate type 'MAJ'"},
    {"flip-flop", "INPUT(a)\nOUTPUT(y)\ny = DFF(a)\n", 3,
     "sequential element DFF is not supported; only combinational circuits are"},
    {"defined twice", "INPUT(a)\nOUTPUT(y)\ny = NOT(a)\ny = BUF(a)\n", 4, "'y' is defined twice"},
    {"undefined signal", "INPUT(a)\nOUTPUT(y)\ny = AND(a, b)\n", 3, "'b' is never defined"},
    {"undefined output", "INPUT(a)\nOUTPUT(y)\n", 2, "output 'y' is never defined"},
    {"not with two inputs", "INPUT(a)\nOUTPUT(y)\ny = NOT(a, a)\n", 3, "NOT takes one input"},
    {"garbage", "INPUT(a)\nhello\n", 2, "expected NAME(...) in 'hello'"},
    {"loop", "INPUT(a)\nOUTPUT(y)\ny = AND(a, z)\nz = NOT(y)\n", 3, "combinational loop through 'y'"},
    {"no outputs", "INPUT(a)\ny = NOT(a)\n", 0, "module 't' has no outputs, so there is nothing to simulate"},
};

// Writing is part of the error tests, so an error counts whether the reader or the writer raises
// it. The files themselves are not looked at.
void WriteAll(const Design& design) {
    TemporaryFolder folder;
    WriteDescriptionFiles(design, folder.Path() + "/top.txt", false);
}

TEST(BenchImport, ErrorsNameTheLine) {
    for (const ErrorCase& c : kBenchErrors) {
        SCOPED_TRACE(c.name);
        ExpectBadInput([&] { WriteAll(ReadBench(c.source, "t.bench", "t")); }, c);
    }
}

const ErrorCase kBlifErrors[] = {
    {"mixed cover", ".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n0 0\n.end\n", 6,
     "a cover mixes on-set and off-set rows"},
    {"row too short", ".model m\n.inputs a b\n.outputs y\n.names a b y\n1 1\n.end\n", 5,
     "a cover row needs 2 input characters and an output value 0 or 1"},
    {"latch", ".model m\n.inputs a\n.outputs y\n.latch a y 0\n.end\n", 4,
     "latches are not supported; only combinational circuits are"},
    {"sub-circuit", ".model m\n.inputs a\n.outputs y\n.subckt f x=a z=y\n.end\n", 4,
     ".subckt is not supported; only .names covers are"},
    {"undriven output", ".model m\n.inputs a\n.outputs y\n.end\n", 3, "output 'y' is never driven"},
    {"driven twice", ".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n.names a y\n0 1\n.end\n", 6,
     "'y' is driven a second time"},
    {"no outputs", ".model m\n.inputs a\n.names a y\n1 1\n.end\n", 0,
     "module 'm' has no outputs, so there is nothing to simulate"},
};

TEST(BlifImport, ErrorsNameTheLine) {
    for (const ErrorCase& c : kBlifErrors) {
        SCOPED_TRACE(c.name);
        ExpectBadInput([&] { WriteAll(ReadBlif(c.source, "t.blif")); }, c);
    }
}

TEST(WireRenamer, KeepsCarriedNamesAndRenamesTheRestPredictably) {
    struct Case {
        std::vector<std::string> names;
        // Marks names that did not come from the source. They give way to source names, and
        // changing one is not counted as a rename: y_and becomes y_and_1 with a count of 0.
        std::vector<bool> generated;
        std::vector<std::string> expected;
        size_t renames;
    };
    // Names that differ only in case collide. NET becomes NET_1, and Net has to go on to Net_2
    // because Net_1 would equal NET_1 but for case. Characters are replaced byte by byte, so the
    // two UTF-8 bytes of é become two underscores.
    const Case kCases[] = {
        {{"a", "b[0]", "$x.y"}, {false, false, false}, {"a", "b[0]", "$x.y"}, 0},
        {{"it's", "a b", "tab\there", ""}, {false, false, false, false}, {"it_s", "a_b", "tab_here", "_"}, 4},
        {{"net", "NET", "Net"}, {false, false, false}, {"net", "NET_1", "Net_2"}, 2},
        // A source name keeps itself even when a renamed name listed before it would become it.
        {{"a b", "a_b"}, {false, false}, {"a_b_1", "a_b"}, 1},
        {{"y_and", "y_and"}, {true, false}, {"y_and_1", "y_and"}, 0},
        {{"caf\xc3\xa9", "<x>", "\"q\""}, {false, false, false}, {"caf__", "_x_", "_q_"}, 3},
    };
    for (const Case& c : kCases) {
        std::vector<Rename> renames;
        EXPECT_EQ(AssignCarriedNames(c.names, c.generated, renames), c.expected);
        EXPECT_EQ(renames.size(), c.renames);
    }
}

TEST(DescriptionWriter, RenamedWiresLoadAndAreListedAfterTheEnd) {
    // IT_S is carried as it is, so it keeps its name and it's has to step aside.
    Design design = ReadBench("INPUT(it's)\nINPUT(IT_S)\nOUTPUT(o<k>)\no<k> = AND(it's, IT_S)\n", "t.bench", "t");
    DescriptionText text = WriteDescriptionText(design, design.modules[0], [](const std::string&) { return ""; });
    EXPECT_NE(text.text.find("<input id='it_s_1'>\n<input id='IT_S'>\n"), std::string::npos) << text.text;
    // The searches for the list of renames start from here, so they fail if the list is placed
    // ahead of the closing tag.
    size_t end = text.text.find("</net>\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(text.text.find("<!-- it's : it_s_1 -->", end), std::string::npos) << text.text;
    EXPECT_NE(text.text.find("<!-- o<k> : o_k_ -->", end), std::string::npos) << text.text;
    // One for it's and one for o<k>. IT_S kept its name and is not listed.
    EXPECT_EQ(text.renames.size(), 2u);
    TemporaryFolder folder;
    // The same design must still work as an and gate when its description is loaded under the new
    // names.
    EXPECT_EQ(ImportedTruthTable(design, folder), "0 0 0 1");
}

TEST(VectorWriter, ExhaustiveCountsAndRandomFollowsTheSeed) {
    EXPECT_EQ(VectorText(2, {true, 0, 1}), "00\n01\n10\n11\n");
    // No inputs still make one vector, as 2 to the power 0 is 1, and its line is empty.
    EXPECT_EQ(VectorText(0, {true, 0, 1}), "\n");
    // 21 inputs would mean 2,097,152 lines, and the request is refused with an error instead of
    // being cut short.
    EXPECT_THROW(VectorText(21, {true, 0, 1}), EBadInput);
    // 70 inputs do not fit in one 64-bit random number, so digits from a second one are needed on
    // each line.
    std::string first = VectorText(70, {false, 50, 9});
    EXPECT_EQ(first, VectorText(70, {false, 50, 9}));
    EXPECT_NE(first, VectorText(70, {false, 50, 10}));
    // 50 lines of 70 digits and a line end each, 3550 bytes in all.
    EXPECT_EQ(first.size(), 50u * 71u);
    EXPECT_EQ(first.find_first_not_of("01\n"), std::string::npos);
    // Both values turn up in the last column, past the first 64 bits of a vector.
    std::set<char> lastColumn;
    // Lines start 71 bytes apart and the last digit is at offset 69, so the lines give positions
    // 69, 140, 211 and so on. With a fixed seed the outcome is the same on each run.
    for (size_t v = 0; v < 50; ++v) lastColumn.insert(first[v * 71 + 69]);
    EXPECT_EQ(lastColumn.size(), 2u);
}

// Yosys's JSON for: module sub(output [1:0] y, input a, input b) with y = {a & b, a ^ b}; and a top
// with ports in, q, k, pass, one, undef where pass is the input itself and k a mux.
const char* kYosysJson = R"({
  "modules": {
    "sub": {
      "attributes": {"src": "d.v:1.1-5.10"},
      "ports": {"y": {"direction": "output", "bits": [4, 5]},
                "a": {"direction": "input", "bits": [2]},
                "b": {"direction": "input", "bits": [3]}},
      "cells": {
        "$x": {"type": "$_XOR_", "connections": {"A": [2], "B": [3], "Y": [4]}},
        "$a": {"type": "$_AND_", "connections": {"A": [2], "B": [3], "Y": [5]}}
      },
      "netnames": {}
    },
    "top": {
      "attributes": {"top": "00000000000000000000000000000001", "src": "d.v:7.1-12.10"},
      "ports": {"in": {"direction": "input", "bits": [2, 3], "upto": 0},
                "q": {"direction": "output", "bits": [4, 5]},
                "k": {"direction": "output", "bits": [6]},
                "pass": {"direction": "output", "bits": [2]},
                "one": {"direction": "output", "bits": ["1"]},
                "undef": {"direction": "output", "bits": ["x"]}},
      "cells": {
        "u": {"type": "sub", "attributes": {"src": "d.v:9.3-9.30"},
              "connections": {"a": [2], "b": [3], "y": [4, 5]}},
        "$m": {"type": "$_MUX_", "connections": {"A": [2], "B": ["1"], "S": [3], "Y": [6]}}
      },
      "netnames": {"in": {"bits": [2, 3], "hide_name": 0}}
    }
  }
})";

TEST(YosysImport, PortsInstancesAndConstants) {
    Design design = ReadYosysJson(kYosysJson, "d.v");
    // The JSON lists sub first, so taking the first module in the source would give the wrong one.
    // The attribute named top decides.
    const Module& top = design.modules[design.top];
    EXPECT_EQ(top.name, "top");
    TemporaryFolder folder;
    bool onePass = false;
    // Inputs in[0], in[1]; outputs q[0] = xor, q[1] = and, k = in[1] ? 1 : in[0], pass = in[0], one, undef.
    EXPECT_EQ(ImportedTruthTable(design, folder, &onePass), "000010 101010 101110 011110");
    EXPECT_TRUE(onePass);
}

TEST(YosysImport, SequentialCellsAreRefusedWithTheirLine) {
    std::string json = R"({"modules": {"top": {"attributes": {"top": "1"},
        "ports": {"d": {"direction": "input", "bits": [2]}, "c": {"direction": "input", "bits": [3]},
                  "q": {"direction": "output", "bits": [4]}},
        "cells": {"$f": {"type": "$_DFF_P_", "attributes": {"src": "f.v:4.5-4.20"},
                         "connections": {"C": [3], "D": [2], "Q": [4]}}}, "netnames": {}}}})";
    try {
        ReadYosysJson(json, "f.v");
        ADD_FAILURE() << "no error";
    } catch (const EBadInput& error) {
        EXPECT_EQ(error.File(), "f.v");
        // Taken from the cell's src attribute, "f.v:4.5-4.20", which points into the Verilog
        // source. It is not a position in the JSON text.
        EXPECT_EQ(error.Line(), 4);
        EXPECT_EQ(error.Message(), "cell $_DFF_P_ is not a combinational gate (only combinational circuits are supported)");
    }
}

}  // namespace
