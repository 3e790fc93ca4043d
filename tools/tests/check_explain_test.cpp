/*
 * Compares what Explain writes about outputs that stay unknown, shown as 2, with exact expected
 * text, for small fixture nets and for huge nets generated on the spot. Most tests build a request
 * with Request, run it through Explained and compare the whole result, so a change of wording,
 * position or step order shows up here. Both fixtures change the working directory, which belongs
 * to the whole process, so their tests must not run at the same time in one process. The diagram
 * test reads the DOT files back and reduces them to wire names and colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "platform/process.h"
#include "tools/check/explain.h"
#include "tools/common/child_process.h"
#include "tools/common/tool_error.h"
#include "tools/export/described_net.h"
#include "tools/export/dot_writer.h"

namespace {

// The fields held and expand keep their defaults; tests that need them set them on the result.
// With an empty vectorFile, "@N" reads the net's file name with .in added.
ExplainRequest Request(std::string file, std::string vector, std::string vectorFile = "", std::string diagram = "") {
    ExplainRequest request;
    request.descriptionFile = std::move(file);
    request.vector = std::move(vector);
    request.vectorFile = std::move(vectorFile);
    request.diagramFile = std::move(diagram);
    return request;
}

// An exception from Explain passes through and the text written so far is lost, so tests of
// failing requests look at the exception alone.
std::string Explained(const ExplainRequest& request) {
    std::ostringstream out;
    Explain(request, out);
    return out.str();
}

// Runs in the fixture folder, so that the fixtures are named without a folder, as a user names them.
class ExplainTest : public ::testing::Test {
protected:
    // The old folder is saved before the change, and TearDown, which GoogleTest calls even after a
    // failed ASSERT, returns to it. Otherwise later tests would look up relative names in the
    // wrong folder.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(TOOLS_FIXTURES_DIR "/check/explain");
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    std::filesystem::path previous_;
};

TEST_F(ExplainTest, EachCauseAtItsPlace) {
    struct Case {
        const char* file;
        const char* vector;
        const char* expected;
    };
    // In passes.txt with "11" the third input c gets no character and stays 2. The or gate driving
    // t2 waits for all its inputs, so t1 = 1 does not decide it, and y behind it stays 2 too. The
    // explanation walks the other way, from y back to c, and ends at a cause that waits for no
    // further wire. With "110" no output is unknown, and the text ends after the passes.
    const Case kCases[] = {
        {"passes.txt", "11",
         "vector 11\n"
         "y = 2\n"
         "t1 = 1\n"
         "passes: 2\n"
         "y is 2 because:\n"
         "  passes.txt:6:1: the not gate driving 'y' never acted: its input 't2' stayed unknown\n"
         "  passes.txt:10:1: the or gate driving 't2' never acted: its input 'c' stayed unknown\n"
         "  passes.txt:4:12: 'c' is primary input 3, which the vector line (2 characters) does not give\n"},
        {"passes.txt", "110", "vector 110\ny = 0\nt1 = 1\npasses: 3\n"},
        {"undriven.txt", "1",
         "vector 1\n"
         "y = 2\n"
         "passes: 1\n"
         "y is 2 because:\n"
         "  undriven.txt:3:1: the and gate driving 'y' never acted: its input 'q' stayed unknown\n"
         "  undriven.txt:5:12: 'q' is driven by no gate and is no primary input\n"},
        // The second output shares the first one's explanation.
        {"cycle.txt", "1",
         "vector 1\n"
         "q = 2\n"
         "r = 2\n"
         "passes: 1\n"
         "q is 2 because:\n"
         "  cycle.txt:8:1: the not gate driving 'q' never acted: its input 'p' stayed unknown\n"
         "  cycle.txt:3:1: the and gate driving 'p' never acted: its input 'r' stayed unknown\n"
         "  cycle.txt:12:1: the not gate driving 'r' never acted: its input 'q' stayed unknown\n"
         "  cycle.txt:12:1: a cycle, each wire waiting for the next: 'q' -> 'p' -> 'r' -> 'q'\n"
         "r is 2 because:\n"
         "  cycle.txt:12:1: 'r' stayed unknown, as shown above\n"},
        {"pins.txt", "1",
         "vector 1\n"
         "sum = 2\n"
         "passes: 1\n"
         "sum is 2 because:\n"
         "  pins.txt:3:1: the half.txt gate driving 'sum' acted, but its sub-network left output 1 's' unknown\n"
         "  half.txt:4:1: the xor gate driving 's' never acted: its input 'b' stayed unknown\n"
         "  pins.txt:3:1: the half.txt gate has 1 input but half.txt has 2, so its input 2 'b' is fed 2\n"},
        {"chain.txt", "1",
         "vector 1\n"
         "y = 2\n"
         "v = 2\n"
         "nowhere = 2\n"
         "passes: 1\n"
         "y is 2 because:\n"
         "  chain.txt:8:1: the not gate driving 'y' never acted: its input 'u' stayed unknown\n"
         "  chain.txt:3:1: the inner.txt gate driving 'u' acted, but its sub-network left output 1 'f' unknown\n"
         "  inner.txt:3:1: the or gate driving 'f' never acted: its input 'e' stayed unknown\n"
         "  inner.txt:5:12: 'e' is driven by no gate and is no primary input\n"
         "v is 2 because:\n"
         "  chain.txt:3:1: the inner.txt gate driving 'v' acted, but its sub-network left output 2 'missing' unknown\n"
         "  inner.txt:9:1: output 'missing' names no wire, so it reads as unknown\n"
         "nowhere is 2 because:\n"
         "  chain.txt:14:1: output 'nowhere' names no wire, so it reads as unknown\n"},
        {"noinput.txt", "0",
         "vector 0\n"
         "y = 2\n"
         "passes: 1\n"
         "y is 2 because:\n"
         "  noinput.txt:6:1: the xor gate driving 'y' never acted: its inputs 'n' and 'b' stayed unknown\n"
         "  noinput.txt:3:1: the not gate driving 'n' has no input, so it never acts\n"
         "  noinput.txt:9:12: 'b' is driven by no gate and is no primary input\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.vector);
        EXPECT_EQ(Explained(Request(c.file, c.vector)), c.expected);
    }
}

TEST_F(ExplainTest, AtNReadsTheVectorFileAsGatesimDoes) {
    TemporaryFolder folder;
    // CR LF ends, a lone CR that is dropped, and a Ctrl-Z that ends the text of its line.
    std::string crlf = folder.Path() + "/crlf.in";
    // The literal is split after \x1a because a hex escape takes in all hex digits that follow it,
    // the 0 included. The four lines read as "000", "11", "00" and "1": the lone CR of the third
    // vanishes, and the 0 after the Ctrl-Z is not read.
    WriteWholeFile(crlf, "000\r\n11\r\n0\r0\r\n1\x1a" "0\r\n");
    struct Case {
        const char* vector;
        std::string vectorFile;
        std::string expected;
    };
    // Both unknown inputs of t2 are explained, t1 down to its own cause b before c, so the walk
    // goes depth first. The output t1 was already met on the way from y, so it is only referred
    // back to.
    const std::string lineFour =
        "vector 1 (line 4 of " + crlf + ")\n"
        "y = 2\n"
        "t1 = 2\n"
        "passes: 1\n"
        "y is 2 because:\n"
        "  passes.txt:6:1: the not gate driving 'y' never acted: its input 't2' stayed unknown\n"
        "  passes.txt:10:1: the or gate driving 't2' never acted: its inputs 't1' and 'c' stayed unknown\n"
        "  passes.txt:15:1: the and gate driving 't1' never acted: its input 'b' stayed unknown\n"
        "  passes.txt:3:12: 'b' is primary input 2, which the vector line (1 character) does not give\n"
        "  passes.txt:4:12: 'c' is primary input 3, which the vector line (1 character) does not give\n"
        "t1 is 2 because:\n"
        "  passes.txt:15:1: 't1' stayed unknown, as shown above\n";
    const Case kCases[] = {
        {"@2", "", "vector 11 (line 2 of passes.txt.in)\ny = 2\nt1 = 1\npasses: 2\n"},
        {"@1", crlf, "vector 000 (line 1 of " + crlf + ")\ny = 1\nt1 = 0\npasses: 3\n"},
        {"@2", crlf, "vector 11 (line 2 of " + crlf + ")\ny = 2\nt1 = 1\npasses: 2\n"},
        {"@3", crlf, "vector 00 (line 3 of " + crlf + ")\ny = 2\nt1 = 0\npasses: 2\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.vector) + " " + c.vectorFile);
        // Only the beginning is compared: where an output stays 2, an explanation follows the
        // passes line.
        EXPECT_EQ(Explained(Request("passes.txt", c.vector, c.vectorFile)).substr(0, c.expected.size()), c.expected);
    }
    EXPECT_EQ(Explained(Request("passes.txt", "@4", crlf)), lineFour);
}

// Of a long line the title shows the net's inputs or 1,000 characters, whichever is more, and how
// many more the line has; the net still reads every input it has.
TEST_F(ExplainTest, AtNShowsTheStartOfALongLine) {
    TemporaryFolder folder;
    std::string wide = folder.Path() + "/wide.txt";
    std::string text = "<net>\n";
    for (int k = 0; k < 1200; ++k) text += "<input id='i" + std::to_string(k) + "'>\n";
    // The only gate reads i1199, the last of 1200 inputs, so y = 1 proves that the 0 at character
    // 1200 reached the net.
    WriteWholeFile(wide,
                   text + "<gate type='not'>\n<input id='i1199'>\n<output id='y'>\n</gate>\n<output id='y'>\n</net>\n");
    std::string vectors = folder.Path() + "/long.in";
    const std::string pad(1500, 'x');
    WriteWholeFile(vectors, "0\n110" + pad.substr(0, 997) + "\n110" + pad.substr(0, 998) + "\n110" + pad + "\n" +
                                std::string(1199, '1') + "0" + pad.substr(0, 50) + "\n");
    struct Case {
        std::string file;
        const char* vector;
        std::string expected;
    };
    const std::string ones = "y = 0\nt1 = 1\npasses: 3\n";
    const Case kCases[] = {
        {"passes.txt", "@2", "vector 110" + pad.substr(0, 997) + " (line 2 of " + vectors + ")\n" + ones},
        {"passes.txt", "@3",
         "vector 110" + pad.substr(0, 997) + " and 1 more character (line 3 of " + vectors + ")\n" + ones},
        {"passes.txt", "@4",
         "vector 110" + pad.substr(0, 997) + " and 503 more characters (line 4 of " + vectors + ")\n" + ones},
        {wide, "@5",
         "vector " + std::string(1199, '1') + "0 and 50 more characters (line 5 of " + vectors +
             ")\ny = 1\npasses: 1\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.vector);
        EXPECT_EQ(Explained(Request(c.file, c.vector, vectors)), c.expected);
    }
}

TEST_F(ExplainTest, RequestsThatCannotBeMet) {
    // After the @ only a plain line number from 1 up is taken: no sign, no other character, no
    // number too large to hold. A well-formed number past the end of the file is a different
    // error, EBadInput, as the cases below show.
    for (const char* vector : {"@", "@0", "@x", "@1x", "@-1", "@+1", "@99999999999999999999999"}) {
        SCOPED_TRACE(vector);
        EXPECT_THROW(Explained(Request("passes.txt", vector)), EUsageError);
    }
    EXPECT_THROW(Explained(Request("passes.txt", "1", "", "out.jpg")), EUsageError);
    EXPECT_THROW(Explained(Request("passes.txt", "1", "", "out")), EUsageError);

    struct Case {
        ExplainRequest request;
        const char* file;
        const char* message;
    };
    // EBadInput must name the file that failed, which in the first case is the vector file
    // passes.txt.in and not the net. The folder "." is a case of its own, as it is told as a read
    // error and not as a failure to open.
    const Case kCases[] = {
        {Request("passes.txt", "@3"), "passes.txt.in", "there is no line 3; the file has 2 lines"},
        {Request("passes.txt", "@1", "none.in"), "none.in", "cannot open: No such file or directory"},
        {Request("passes.txt", "@1", "."), ".", "cannot read: File access denied"},
        {Request("none.txt", "1"), "none.txt", "cannot open: No such file or directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        // Only EBadInput is caught. Another exception type leaves the test body and GoogleTest
        // reports it, so a wrong kind of error cannot pass.
        try {
            Explained(c.request);
            ADD_FAILURE() << "no error";
        } catch (const EBadInput& error) {
            EXPECT_EQ(error.File(), c.file);
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

// Every net's values, the top first, then each sub-network gate's net depth first in gate order.
void CollectValues(const TNet& net, std::vector<std::vector<TWireValue>>& values) {
    // The copy is made before the recursion, so index 0 is the top net and index 1 its first
    // sub-network. ExplainRequest's held is read in this order, so the two must change together.
    values.push_back(net.Values);
    for (const TGate& gate : net.Gates)
        if (gate.SubNet) CollectValues(*gate.SubNet, values);
}

// held_toggle.txt ends without </net>, so its wires keep their values: each of its evaluations (one
// in each of held.txt's five passes) flips which of c and d it leaves unknown. A fresh settling
// leaves cq unknown; the second vector, from what the first left, dq.
TEST_F(ExplainTest, FromTheValuesTheNetHolds) {
    const std::string fresh = Explained(Request("held.txt", "1"));
    ASSERT_NE(fresh.find("its input 'cq' stayed unknown"), std::string::npos) << fresh;

    DescribedDesign design = LoadDescribedDesign("held.txt");
    std::vector<std::vector<TWireValue>> loaded;
    CollectValues(*design.top, loaded);
    TDynData outputs(1);
    // This call changes the values inside the design, so loaded has to be collected before it and
    // second.held after it. Evaluations 1, 3 and 5 of the sub-network leave c unknown; the next
    // five start and end with d, so the second explanation runs through dq and output 2.
    EvaluateNet(*design.top, {1}, outputs);
    ExplainRequest second = Request("held.txt", "1");
    CollectValues(*design.top, second.held);
    EXPECT_EQ(Explained(second),
              "vector 1\n"
              "y = 2\n"
              "passes: 5\n"
              "y is 2 because:\n"
              "  held.txt:8:1: the or gate driving 'y' never acted: its input 'dq' stayed unknown\n"
              "  held.txt:3:1: the held_toggle.txt gate driving 'dq' acted, but its sub-network left output 2 'd' unknown\n"
              "  held_toggle.txt:23:1: the held_unknown.txt gate driving 'd' acted, but its sub-network left output 1 'o' unknown\n"
              "  held_unknown.txt:3:1: the or gate driving 'o' never acted: its input 'w' stayed unknown\n"
              "  held_unknown.txt:5:12: 'w' is driven by no gate and is no primary input\n");

    // The values of the net as loaded explain as a fresh settling does.
    ExplainRequest first = Request("held.txt", "1");
    first.held = loaded;
    EXPECT_EQ(Explained(first), fresh);

    // Values for other nets than the design's: one net too few, a net with one wire too many.
    for (int unfit = 0; unfit < 2; ++unfit) {
        // held must fit the design net for net and wire for wire. Here either the last net has no
        // values, or the first sub-network has one value more than it has wires.
        ExplainRequest request = Request("held.txt", "1");
        request.held = second.held;
        if (unfit == 0) request.held.pop_back();
        else request.held[1].push_back(0);
        EXPECT_THROW(Explained(request), EUsageError);
    }
}

// Huge nets, written into a folder of their own: the walk keeps its path on the heap, and long runs
// and long cycles are shortened in the middle.
class ExplainHugeTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Path());
    }
    // GoogleTest calls TearDown before it destroys the fixture, so the process has left the folder
    // by the time folder_ is destroyed.
    void TearDown() override { std::filesystem::current_path(previous_); }

    // Gates "not w<k> -> w<next(k)>" for k from 0 to count - 1, after the one input a.
    template <typename Next>
    static std::string NotGates(size_t count, Next next, const std::string& output) {
        std::string text = "<net>\n<input id='a'>\n";
        for (size_t k = 0; k < count; ++k)
            text += "<gate type='not'>\n<input id='w" + std::to_string(k) + "'>\n<output id='w" + std::to_string(next(k)) +
                    "'>\n</gate>\n";
        return text + "<output id='" + output + "'>\n</net>\n";
    }
    static std::string NotStep(const std::string& file, size_t k, size_t out) {
        return "  " + file + ":" + std::to_string(3 + 4 * k) + ":1: the not gate driving 'w" + std::to_string(out) +
               "' never acted: its input 'w" + std::to_string(k) + "' stayed unknown\n";
    }

    TemporaryFolder folder_;
    std::filesystem::path previous_;
};

TEST_F(ExplainHugeTest, LongChainAndLongCycle) {
    constexpr size_t kGates = 100000;
    WriteWholeFile("chain.txt", NotGates(kGates, [](size_t k) { return k + 1; }, "w100000"));
    // The remainder makes gate 99999 drive w0 and closes a ring of 100,000 wires. In the chain
    // above nothing drives w0, so the walk ends there.
    WriteWholeFile("cycle.txt", NotGates(kGates, [](size_t k) { return (k + 1) % kGates; }, "w0"));

    std::string chain = Explained(Request("chain.txt", "1"));
    std::string expected = "vector 1\nw100000 = 2\npasses: 1\nw100000 is 2 because:\n";
    // The condition compares k before lowering it, so the body sees 99999, 99998, 99997 and 99996.
    // Of 100,000 steps the first four and the last four are shown, which leaves 99,992.
    for (size_t k = kGates; k-- > kGates - 4;) expected += NotStep("chain.txt", k, k + 1);
    expected += "  ... 99992 more steps like these ...\n";
    for (size_t k = 4; k-- > 0;) expected += NotStep("chain.txt", k, k + 1);
    expected += "  chain.txt:4:12: 'w0' is driven by no gate and is no primary input\n";
    EXPECT_EQ(chain, expected);

    std::string cycle = Explained(Request("cycle.txt", "1"));
    expected = "vector 1\nw0 = 2\npasses: 1\nw0 is 2 because:\n";
    expected += NotStep("cycle.txt", kGates - 1, 0);
    // The step into w0 above is the first of the four shown, so this loop adds only three, for k
    // from 99998 to 99996.
    for (size_t k = kGates - 1; k-- > kGates - 4;) expected += NotStep("cycle.txt", k, k + 1);
    expected += "  ... 99992 more steps like these ...\n";
    for (size_t k = 4; k-- > 0;) expected += NotStep("cycle.txt", k, k + 1);
    // The cycle is told at gate 0, whose input is the w0 where the walk began. Six names stand at
    // each end and w0 is in both groups: 6 + 99989 + 6 = 100001 names for 100,000 wires.
    expected += "  cycle.txt:3:1: a cycle, each wire waiting for the next: 'w0' -> 'w99999' -> 'w99998' -> 'w99997' -> "
                "'w99996' -> 'w99995' -> ... (99989 more) ... -> 'w5' -> 'w4' -> 'w3' -> 'w2' -> 'w1' -> 'w0'\n";
    EXPECT_EQ(cycle, expected);
}

TEST_F(ExplainHugeTest, TenThousandNestedSubNetworks) {
    constexpr size_t kDepth = 10000;
    for (size_t k = 0; k < kDepth; ++k)
        WriteWholeFile("n" + std::to_string(k) + ".txt", "<net>\n<input id='a'>\n<gate type='n" + std::to_string(k + 1) +
                                                             ".txt'>\n<input id='a'>\n<output id='y'>\n</gate>\n"
                                                             "<output id='y'>\n</net>\n");
    // The innermost net holds the real cause: its or gate has a = 1 but still waits for q, which
    // nothing drives.
    WriteWholeFile("n" + std::to_string(kDepth) + ".txt",
                   "<net>\n<input id='a'>\n<gate type='or'>\n<input id='a'>\n<input id='q'>\n<output id='y'>\n</gate>\n"
                   "<output id='y'>\n</net>\n");
    // Loading and settling recurse as deeply as the nesting, as in gatesim, which runs on a large stack.
    std::string text, error;
    // The error is caught inside the call and carried out as text, so the ASSERT below reports it
    // with its message.
    RunOnLargeStack([&] {
        try {
            text = Explained(Request("n0.txt", "1"));
        } catch (const EError& e) {
            error = e.Message();
        }
    });
    ASSERT_EQ(error, "");
    auto step = [](size_t k) {
        return "  n" + std::to_string(k) + ".txt:3:1: the n" + std::to_string(k + 1) +
               ".txt gate driving 'y' acted, but its sub-network left output 1 'y' unknown\n";
    };
    // The or gate's step waits for one wire too, and ends the run.
    std::string expected = "vector 1\ny = 2\npasses: 1\ny is 2 because:\n";
    // The run has 10,001 steps, 10,000 sub-network gates and the or gate. Four are shown at the
    // start, and three more with the or gate at the end, which leaves 9993.
    for (size_t k = 0; k < 4; ++k) expected += step(k);
    expected += "  ... 9993 more steps like these ...\n";
    for (size_t k = kDepth - 3; k < kDepth; ++k) expected += step(k);
    expected += "  n10000.txt:3:1: the or gate driving 'y' never acted: its input 'q' stayed unknown\n"
                "  n10000.txt:5:12: 'q' is driven by no gate and is no primary input\n";
    EXPECT_EQ(text, expected);
}

TEST_F(ExplainHugeTest, ManyCausesAreCutShort) {
    // One and gate waits for 5000 undriven wires.
    std::string text = "<net>\n<input id='a'>\n<gate type='and'>\n";
    for (int k = 0; k < 5000; ++k) text += "<input id='u" + std::to_string(k) + "'>\n";
    WriteWholeFile("wide.txt", text + "<output id='y'>\n</gate>\n<output id='y'>\n</net>\n");
    std::istringstream lines(Explained(Request("wide.txt", "1")));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // Three lines of vector, value and passes, the "because" line, then 1000 lines, the last of
    // which is the notice that the explanation stops. This has to be an ASSERT, since the checks
    // below index into the list.
    ASSERT_EQ(all.size(), 4u + 1000u);
    EXPECT_EQ(all[3], "y is 2 because:");
    EXPECT_EQ(all[4], "  wide.txt:3:1: the and gate driving 'y' never acted: its inputs 'u0', 'u1', 'u2', 'u3', 'u4', "
                      "'u5', 'u6', 'u7' and 4992 more stayed unknown");
    EXPECT_EQ(all[5], "  wide.txt:4:12: 'u0' is driven by no gate and is no primary input");
    EXPECT_EQ(all.back(), "  ... the explanation stops here, after 1000 lines");
}

// CIE lightness of "#rrggbb", from 0 (black) to 100 (white).
double Lightness(const std::string& colour) {
    double linear[3];
    for (int c = 0; c < 3; ++c) {
        // For c = 1 substr starts at 3 and takes the green pair. The sRGB curve is undone on the
        // next line because the weighted sum below holds only for linear light. White gives y = 1
        // and so 116 - 16 = 100.
        double v = std::stoi(colour.substr(1 + 2 * c, 2), nullptr, 16) / 255.0;
        linear[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
    return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
}

TEST(ValueColour, ThreeColoursApartInGrey) {
    // The three values must differ by at least 15 of 100 in lightness alone, pair by pair, so that
    // they can be told apart without their hue.
    double l0 = Lightness(ValueColour(0)), l1 = Lightness(ValueColour(1)), l2 = Lightness(ValueColour(2));
    EXPECT_GE(std::abs(l0 - l1), 15) << l0 << " " << l1;
    EXPECT_GE(std::abs(l0 - l2), 15) << l0 << " " << l2;
    EXPECT_GE(std::abs(l1 - l2), 15) << l1 << " " << l2;
}

// Each labelled edge's wire name and colour, by the cluster it is drawn in ("" outside any).
std::map<std::string, std::map<std::string, std::string>> EdgeColours(const std::string& dot) {
    std::map<std::string, std::map<std::string, std::string>> colours;
    // Both patterns depend on the exact form of the DOT lines: a cluster opens and closes at an
    // indent of two spaces, and an edge counts only with its label directly before its colour.
    // Edges without a label are passed over.
    std::regex cluster(R"re(^  subgraph "cluster_(\w+)" \{$)re");
    std::regex edge(R"re(-> .*\[label="([^"]+)", color="(#[0-9a-f]{6})")re");
    std::istringstream lines(dot);
    std::string scope;
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, match, cluster))
            scope = match[1];
        else if (line == "  }")
            scope.clear();
        else if (std::regex_search(line, match, edge)) {
            // emplace keeps the first colour seen for a wire in this scope, so a later edge in
            // another colour fails the check instead of replacing it. match points into line and
            // must be used before the next getline.
            auto [it, added] = colours[scope].emplace(match[1], match[2]);
            EXPECT_EQ(it->second, match[2].str()) << "wire " << match[1] << " in two colours: " << line;
        }
    }
    return colours;
}

using ColourMap = std::map<std::string, std::string>;

ColourMap Colours(const std::map<std::string, int>& values) {
    ColourMap colours;
    // The expected colours come from ValueColour itself, so the palette can change without
    // touching the expected maps.
    for (const auto& [wire, value] : values) colours[wire] = ValueColour(value);
    return colours;
}

TEST_F(ExplainTest, DiagramColoursEveryWireByItsValue) {
    TemporaryFolder folder;
    std::string boxes = folder.Path() + "/boxes.dot", clusters = folder.Path() + "/clusters.dot";
    Explained(Request("passes.txt", "11", "", boxes));
    std::string dot = ReadWholeFile(boxes);
    EXPECT_EQ(EdgeColours(dot), (std::map<std::string, ColourMap>{
                                    {"", Colours({{"a", 1}, {"b", 1}, {"c", 2}, {"t1", 1}, {"t2", 2}, {"y", 2}})}}));
    EXPECT_NE(dot.find("<B>vector 11</B>"), std::string::npos);

    // Without the colours the diagram is the one gatesim-export draws.
    std::string plain = std::regex_replace(dot, std::regex(R"re((, )?color="#[0-9a-f]{6}", penwidth=2(, style=dashed)?)re"), "");
    plain = std::regex_replace(plain, std::regex(R"( \[\])"), "");
    plain = std::regex_replace(plain, std::regex("  label=<.*; labelloc=b; labeljust=l;\n"), "");
    EXPECT_EQ(plain, WriteDot(LoadDescribedDesign("passes.txt"), {}));

    // Gate 0 acted on 1 and 0, gate 1 on 1 alone, gate 2 never acted: its own net holds no values
    // of this vector.
    ExplainRequest request = Request("diagram.txt", "10", "", clusters);
    request.expand = true;
    Explained(request);
    // In g1 the wire s is 2 although gate 1 acted, because the gate lacks its second pin and b
    // stays unknown inside. b is not in the map of g1, as its edge there has no label.
    std::map<std::string, ColourMap> expected = {
        {"", Colours({{"a", 1}, {"b", 0}, {"s", 1}, {"c", 0}, {"p", 2}, {"q", 2}})},
        {"g0", Colours({{"a", 1}, {"b", 0}, {"s", 1}, {"c", 0}})},
        {"g1", Colours({{"a", 1}, {"s", 2}})},
        {"g2", Colours({{"a", 2}, {"b", 2}, {"s", 2}, {"c", 2}})},
    };
    dot = ReadWholeFile(clusters);
    EXPECT_EQ(EdgeColours(dot), expected);
    // The pin that gate 1 lacks: its sub-network's wire b, which nothing drives.
    EXPECT_NE(dot.find("\"g1_undriven1\" -> \"g1_g0\" [color=\"" + std::string(ValueColour(2)) + "\", penwidth=2, style=dashed];"),
              std::string::npos)
        << dot;
}

}  // namespace
