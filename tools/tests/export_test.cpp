/*
 * Writes small net descriptions into a temporary folder, loads them with LoadDescribedDesign and
 * checks the DOT and Verilog text made from the result, along with the names, line numbers and
 * errors the loader gives. InFolder makes that folder the current one, so a description can name
 * its sub-network by a bare file name and the messages show the same bare name. A sub-network's
 * file has to be written before the design that uses it is loaded. The writers' output is searched
 * for telling pieces, not compared whole.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tools/common/child_process.h"
#include "tools/common/tool_error.h"
#include "tools/export/described_net.h"
#include "tools/export/dot_writer.h"
#include "tools/export/verilog_writer.h"

namespace {

// Tests that pass {} instead rely on the defaults, under which wires are labelled and sub-networks
// stay closed boxes.
DiagramOptions Diagram(bool expand, bool wireLabels) {
    DiagramOptions options;
    options.expand = expand;
    options.wireLabels = wireLabels;
    return options;
}

// The order matters to the tests: xor is gate 0 and and is gate 1, while s is output 0 and c is
// output 1.
const char* kHalfAdder =
    "<net>\n<input id='a'>\n<input id='b'>\n<gate type='xor'>\n<input id='a'>\n<input id='b'>\n<output id='s'>\n"
    "</gate>\n<gate type='and'>\n<input id='a'>\n<input id='b'>\n<output id='c'>\n</gate>\n<output id='s'>\n"
    "<output id='c'>\n</net>\n";

// Pins are matched by position, so x and y go to a and b of ha.txt, and s1 and c1 take its s and
// c. With x = y = 1 and cin = 0, the first half adder gives s1 = 0 and c1 = 1, the second gives
// sum = 0 and c2 = 0, and cout is 1.
const char* kFullAdder =
    "<net>\n<input id='x'>\n<input id='y'>\n<input id='cin'>\n"
    "<gate type='ha.txt'>\n<input id='x'>\n<input id='y'>\n<output id='s1'>\n<output id='c1'>\n</gate>\n"
    "<gate type='ha.txt'>\n<input id='s1'>\n<input id='cin'>\n<output id='sum'>\n<output id='c2'>\n</gate>\n"
    "<gate type='or'>\n<input id='c1'>\n<input id='c2'>\n<output id='cout'>\n</gate>\n"
    "<output id='sum'>\n<output id='cout'>\n</net>\n";

// Runs in a folder of its own, where the descriptions are written and named without a folder.
class InFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before the switch, as TearDown has nothing else to go back to. The current
        // folder belongs to the whole process, so these tests cannot run on several threads at
        // once.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Path());
    }
    // TearDown runs before the fixture's members are destroyed, so the process has left the folder
    // by the time folder_ goes.
    void TearDown() override { std::filesystem::current_path(previous_); }
    void Write(const std::string& name, const std::string& text) { WriteWholeFile(name, text); }

    TemporaryFolder folder_;
    std::filesystem::path previous_;
};

// Edges as "from -> to", ports and labels dropped.
std::set<std::string> Edges(const std::string& dot) {
    // A set, so the order of the edges in the text does not matter and parallel wires between two
    // nodes count as one edge.
    std::set<std::string> edges;
    // The line "g0":o0:e -> "g1":i0:w [label="s1"] becomes g0 -> g1. The raw string needs a
    // delimiter of its own because the pattern contains a parenthesis followed by a quote.
    std::regex edge(R"re("([^"]+)"(?::\w+:\w)? -> "([^"]+)"(?::\w+:\w)?)re");
    for (auto it = std::sregex_iterator(dot.begin(), dot.end(), edge); it != std::sregex_iterator(); ++it)
        edges.insert((*it)[1].str() + " -> " + (*it)[2].str());
    return edges;
}

using DotWriterTest = InFolder;

TEST_F(DotWriterTest, GatesAreBoxesBetweenInputsAndOutputs) {
    Write("ha.txt", kHalfAdder);
    std::string dot = WriteDot(LoadDescribedDesign("ha.txt"), {});
    // Nodes are numbered by kind in the order of the description. Input a feeds both gates and so
    // gives two edges.
    std::set<std::string> expected = {"in0 -> g0", "in1 -> g0", "in0 -> g1", "in1 -> g1", "g0 -> out0", "g1 -> out1"};
    EXPECT_EQ(Edges(dot), expected);
    EXPECT_NE(dot.find("\"g0\" [shape=box, label=\"XOR\"]"), std::string::npos);
    EXPECT_NE(dot.find("\"g1\" [shape=box, label=\"AND\"]"), std::string::npos);
    EXPECT_NE(dot.find("{ rank=source;"), std::string::npos);
    EXPECT_NE(dot.find("[label=\"a\"]"), std::string::npos);
    EXPECT_EQ(WriteDot(LoadDescribedDesign("ha.txt"), Diagram(false, false)).find("[label=\"a\"]"), std::string::npos);
}

TEST_F(DotWriterTest, SubNetworkGatesAreBoxesWithPinsOrClusters) {
    Write("ha.txt", kHalfAdder);
    Write("fa.txt", kFullAdder);
    DescribedDesign design = LoadDescribedDesign("fa.txt");
    std::string boxes = WriteDot(design, {});
    // Both half adders are single nodes here. The wire c1 shows as g0 -> g2 and c2 as g1 -> g2,
    // the two inputs of the or gate.
    std::set<std::string> expected = {"in0 -> g0", "in1 -> g0", "g0 -> g1", "in2 -> g1", "g0 -> g2",
                                      "g1 -> g2", "g1 -> out0", "g2 -> out1"};
    EXPECT_EQ(Edges(boxes), expected);
    // With the box closed, the ports tell the pins apart: s1 is the first output of one half adder
    // and the first input of the next.
    EXPECT_NE(boxes.find("\"g0\":o0:e -> \"g1\":i0:w [label=\"s1\"]"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("<B>ha</B>"), std::string::npos);

    std::string clusters = WriteDot(design, Diagram(true, true));
    EXPECT_NE(clusters.find("subgraph \"cluster_g0\""), std::string::npos);
    EXPECT_NE(clusters.find("subgraph \"cluster_g1\""), std::string::npos);
    // Inside the first half adder: its pins feed its own xor and and gates.
    EXPECT_TRUE(Edges(clusters).count("g0_i0 -> g0_g0"));
    // Names inside a cluster carry the outer gate as a prefix: g0_g1 is the and gate of the first
    // half adder, and g0_o1 its pin c.
    EXPECT_TRUE(Edges(clusters).count("g0_g1 -> g0_o1"));
    EXPECT_TRUE(Edges(clusters).count("g0_o0 -> g1_i0"));
}

TEST(VerilogIdentifier, PlainOrEscaped) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // An escaped identifier in Verilog runs up to the next white space, so the space at the end
    // belongs to it. Without it a following comma or bracket would be read as part of the name.
    // The word and needs escaping because it is a keyword.
    const Case kCases[] = {{"a", "a"},           {"_ok$1", "_ok$1"},     {"and", "\\and "},
                           {"x[0]", "\\x[0] "},  {"1st", "\\1st "},      {"$x", "\\$x "},
                           {"a.b", "\\a.b "}};
    for (const Case& c : kCases) EXPECT_EQ(VerilogIdentifier(c.name), c.expected) << c.name;
}

using VerilogWriterTest = InFolder;

TEST_F(VerilogWriterTest, OneModulePerFileAndPortsInOrder) {
    Write("ha.txt", kHalfAdder);
    Write("fa.txt", kFullAdder);
    std::vector<VerilogModule> modules = WriteVerilog(LoadDescribedDesign("fa.txt"));
    // Two modules, although ha.txt is used by two gates: a file is written once and instantiated
    // as often as needed.
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].name, "fa");
    EXPECT_NE(modules[0].text.find("module fa (x, y, cin, sum, cout);"), std::string::npos) << modules[0].text;
    EXPECT_NE(modules[0].text.find("ha g0 (x, y, s1, c1);"), std::string::npos) << modules[0].text;
    // Verilog's built-in gates take their output first, so cout moves ahead of the inputs that the
    // description lists before it. The instance of ha above keeps the description's order.
    EXPECT_NE(modules[0].text.find("or g2 (cout, c1, c2);"), std::string::npos) << modules[0].text;
    EXPECT_NE(modules[1].text.find("module ha (a, b, s, c);"), std::string::npos) << modules[1].text;
}

// The preprocessor reads a backquote as a macro or a directive, and a double quote, "/*" and "(*" as
// the start of a string, a comment or an attribute, even inside an escaped identifier.
TEST_F(VerilogWriterTest, NamesThePreprocessorActsOnAreRenamed) {
    struct Case {
        const char* name;
        const char* identifier;
    };
    const Case kCases[] = {
        {"a`X", "a_X"},       {"a`Y", "a_Y"},        {"`define", "_define"}, {"q\"1", "q_1"},
        {"c/*d", "\\c/_d "}, {"p(*q", "\\p(_q "},   {"e//f", "\\e/_f "},   {"///*", "\\/_/_ "},
        {"(*)", "\\(_) "},    {"*/ and *)", "\\*/_and_*) "}, {"a/b(c*", "\\a/b(c* "},
    };
    std::string top = "<net>\n";
    std::string identifiers;
    for (const Case& c : kCases) {
        top += std::string("<input id='") + c.name + "'>\n";
        identifiers += std::string(c.identifier) + ", ";
    }
    top += "<gate type='sub`m.txt'>\n<input id='a`X'>\n<output id='y'>\n</gate>\n<output id='y'>\n</net>\n";
    Write("top.txt", top);
    Write("sub`m.txt", "<net>\n<input id='i`n'>\n<gate type='not'>\n<input id='i`n'>\n<output id='o'>\n</gate>\n"
                       "<output id='o'>\n</net>\n");
    std::vector<VerilogModule> modules = WriteVerilog(LoadDescribedDesign("top.txt"));
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_NE(modules[0].text.find("module top (" + identifiers + "y);"), std::string::npos) << modules[0].text;
    EXPECT_NE(modules[0].text.find("sub_m g0 (a_X, y);"), std::string::npos) << modules[0].text;
    // The file stem changes along with the module name, so the two still match.
    EXPECT_EQ(modules[1].fileStem, "sub_m");
    EXPECT_NE(modules[1].text.find("module sub_m (i_n, o);"), std::string::npos) << modules[1].text;
    for (const VerilogModule& module : modules) {
        // The first line is left out because it is itself a comment and would match the "//"
        // searched for below.
        std::string body = module.text.substr(module.text.find('\n'));  // after the comment naming the file
        for (const char* opening : {"`", "\"", "/*", "(*", "//"})
            EXPECT_EQ(body.find(opening), std::string::npos) << opening << " in\n" << module.text;
    }
}

using DescribedNetTest = InFolder;

TEST_F(DescribedNetTest, MissingAndCircularSubNetworksNameTheGateLine) {
    struct Case {
        const char* name;
        const char* top;
        const char* other;  // written as b.txt
        const char* file;
        int line;
        const char* message;
    };
    const Case kCases[] = {
        {"missing", "<net>\n<input id='a'>\n<gate type='none.txt'>\n<input id='a'>\n</gate>\n</net>\n", "", "top.txt",
         3, "cannot open sub-network file \"none.txt\": No such file or directory"},
        {"circular", "<net>\n<input id='a'>\n<gate type='b.txt'>\n<input id='a'>\n</gate>\n</net>\n",
         "<net>\n<input id='a'>\n\n<gate type='top.txt'>\n<input id='a'>\n</gate>\n</net>\n", "b.txt", 4,
         "sub-network file \"top.txt\" includes itself"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Write("top.txt", c.top);
        Write("b.txt", c.other);
        try {
            LoadDescribedDesign("top.txt");
            ADD_FAILURE() << "no error";
        } catch (const EBadInput& error) {
            EXPECT_EQ(error.File(), c.file);
            EXPECT_EQ(error.Line(), c.line);
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST_F(DescribedNetTest, NamesFollowTheLoadersNumbering) {
    // A and a are one wire, spelled as first met; a second input named a is a wire of its own.
    Write("n.txt", "<net>\n<input id='a'>\n<input id='a'>\n<gate type='not'>\n<input id='A'>\n<output id='Y'>\n"
                   "</gate>\n<gate type='and'>\n<input id='y'>\n<input id='q'>\n<output id='z'>\n</gate>\n"
                   "<output id='z'>\n</net>\n");
    DescribedDesign design = LoadDescribedDesign("n.txt");
    // The gate input y finds the existing Y and adds no wire, while q appears first as a gate
    // input and still gets its number there.
    std::vector<std::string> expected = {"a", "a", "Y", "q", "z"};
    EXPECT_EQ(design.files[0].wireNames, expected);
    // A name that fits two wires means the later one, so A is wire 1, the second input.
    EXPECT_EQ(design.top->Gates[0].Input(0), 1);
    EXPECT_EQ(design.files[0].gateLines, (std::vector<int>{4, 8}));
}

}  // namespace
