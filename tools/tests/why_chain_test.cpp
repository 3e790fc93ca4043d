/*
 * Tests the chain of steps that explains why an output has its known value, from two sides. Random
 * nets are written to disk, loaded and evaluated, and each step of the chain is then checked
 * against the wire values still held in the nets, so evaluation has to come before the chain is
 * asked for. Fixed fixture files cover the printed explanation, the error for an unknown output
 * name and the wires drawn bold in the diagram.
 */
#include "tools/check/why_chain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "app/vectors.h"
#include "tools/check/explain.h"
#include "tools/common/child_process.h"
#include "tools/common/tool_error.h"

namespace {

// A random net of and, or, xor and not gates, listed out of signal order so that it takes several
// passes, each gate reading earlier wires; with sub, some gates are of the sub-network type "sub.txt".
std::string RandomNet(std::mt19937& random, int inputs, int gates, bool sub) {
    std::ostringstream text;
    text << "<net>\n";
    for (int i = 0; i < inputs; ++i) text << "<input id='i" << i << "'>\n";
    std::vector<int> order(static_cast<size_t>(gates));
    for (int g = 0; g < gates; ++g) order[static_cast<size_t>(g)] = g;
    // Only the listing order is shuffled. Each gate keeps its number g, and with it the wires it
    // may read, so the net stays free of feedback while a gate can be listed before the gates that
    // feed it.
    std::shuffle(order.begin(), order.end(), random);
    const char* kinds[] = {"and", "or", "xor", "not"};
    for (int g : order) {
        // Gate g drives w<g> and reads wires below it: the net has no feedback.
        int available = inputs + g;
        bool subGate = sub && random() % 4 == 0;
        const char* kind = subGate ? "sub.txt" : kinds[random() % 4];
        // The sub-network type has two inputs, so its gates always read two wires. A not gate
        // reads one, and the others read one to three, possibly the same wire more than once.
        int reads = subGate ? 2 : kind == std::string("not") ? 1 : 1 + static_cast<int>(random() % 3);
        text << "<gate type='" << kind << "'>\n";
        for (int r = 0; r < reads; ++r) {
            int w = static_cast<int>(random() % static_cast<unsigned>(available));
            // Numbers below inputs name primary inputs and the rest name gate wires. With 2 inputs
            // and g = 3, w runs from 0 to 4, and 4 becomes w2, the wire of the gate just before.
            text << "<input id='" << (w < inputs ? "i" + std::to_string(w) : "w" + std::to_string(w - inputs)) << "'>\n";
        }
        text << "<output id='w" << g << "'>\n";
        // No gate reads the x wires, because the inputs above are drawn from i and w names only.
        if (subGate) text << "<output id='x" << g << "'>\n";
        text << "</gate>\n";
    }
    // The three highest-numbered gates drive the outputs, so a net needs at least three gates.
    for (int g = gates - 3; g < gates; ++g) text << "<output id='w" << g << "'>\n";
    text << "</net>\n";
    return text.str();
}

// The temporary stream closes at the end of the statement, so the file is complete before a caller
// loads it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// What each step claims, held against the values the reference evaluation left in the nets.
void CheckChain(const std::vector<WhyStep>& steps, const TNet& top, int32_t j, const std::string& vector) {
    // A fatal assertion leaves this function only. It guards the front() calls below, and the
    // caller goes on with its next output.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().net, &top);
    EXPECT_EQ(steps.front().wire, top.Outputs[static_cast<size_t>(j)]);
    EXPECT_EQ(steps.front().value, top.OutputValue(j));
    for (size_t k = 0; k < steps.size(); ++k) {
        const WhyStep& step = steps[k];
        SCOPED_TRACE(step.place + " " + step.text);
        // Read live from the net the step names, which may be a sub-network's. Evaluating the
        // design again before this check would replace the values the chain was built from.
        TWireValue held = step.net->Values[static_cast<size_t>(step.wire)];
        EXPECT_EQ(step.value, held);
        EXPECT_NE(held, ValueUnknown);
        EXPECT_NE(step.place.find(':'), std::string::npos);
        if (step.gate < 0) {
            // Inputs are the first wires of a net, so a primary input's wire number is also its
            // position in the vector. A step that only refers back to an earlier one lacks this
            // phrase, and its value has already been compared above.
            if (step.net == &top && step.wire < top.InputCount && step.text.find("primary input") != std::string::npos) {
                EXPECT_EQ(held, vector[static_cast<size_t>(step.wire)] == '1' ? 1 : 0);
            }
            continue;
        }
        const TGate& gate = step.net->Gates[static_cast<size_t>(step.gate)];
        auto value = [&](int32_t w) { return step.net->Values[static_cast<size_t>(w)]; };
        // A gate may read one wire twice. With inputs a, b, a, the list inputs keeps all three for
        // computing the value, while distinct holds a, b, since a deciding wire is to be named
        // once, in order of first use.
        std::vector<int32_t> inputs, distinct;
        for (int32_t i = 0; i < gate.InputCount; ++i) {
            inputs.push_back(gate.Input(i));
            if (std::find(distinct.begin(), distinct.end(), gate.Input(i)) == distinct.end()) distinct.push_back(gate.Input(i));
        }
        switch (gate.Kind) {
            case gkNot:
                EXPECT_EQ(step.decisive, std::vector<int32_t>{inputs[0]});
                EXPECT_EQ(held, 1 - value(inputs[0]));
                break;
            case gkAnd:
            case gkOr: {
                // A single 0 settles an and gate and a single 1 settles an or gate, and only the
                // first such input may be named. An and gate reading 1, 0, 0 must blame its second
                // input alone. Without a deciding value the result is the opposite one, and every
                // distinct input shares in it.
                TWireValue deciding = gate.Kind == gkAnd ? 0 : 1;
                auto first = std::find_if(inputs.begin(), inputs.end(), [&](int32_t w) { return value(w) == deciding; });
                if (first != inputs.end()) {
                    EXPECT_EQ(held, deciding);
                    EXPECT_EQ(step.decisive, std::vector<int32_t>{*first});
                } else {
                    EXPECT_EQ(held, 1 - deciding);
                    EXPECT_EQ(step.decisive, distinct);
                }
                break;
            }
            case gkXor: {
                // Each input can flip the result, so all are deciding. Repeats still count in the
                // parity: a, b, a with both wires at 1 gives 1 ^ 1 ^ 1 = 1, though only a and b
                // are listed.
                TWireValue parity = 0;
                for (int32_t w : inputs) parity ^= value(w);
                EXPECT_EQ(held, parity);
                EXPECT_EQ(step.decisive, distinct);
                break;
            }
            // No wire of this net is named as deciding for a sub-network gate, so the search below
            // has nothing to find for it.
            case gkSubNet: EXPECT_TRUE(step.decisive.empty()); break;
        }
        // Each deciding input is explained by a step one deeper, before the next step as deep as this one.
        std::set<int32_t> explained;
        // The steps form a tree flattened depth first, so the scan stops at the first step no
        // deeper than this one. For relative depths 0, 1, 2, 1, 2, the step at index 1 owns only
        // index 2, while the first owns all the rest. The net is compared as well because wire
        // numbers repeat between nets.
        for (size_t n = k + 1; n < steps.size() && steps[n].depth > step.depth; ++n)
            if (steps[n].depth == step.depth + 1 && steps[n].net == step.net) explained.insert(steps[n].wire);
        for (int32_t w : step.decisive) EXPECT_TRUE(explained.count(w)) << "input wire " << w << " is not explained";
    }
}

TEST(WhyKnown, EveryStepHoldsTheValueTheNetHolds) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(20261218);
    TemporaryFolder folder;
    size_t chains = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Written before the top net is loaded, since gates there use sub.txt as their type. Both
        // files are overwritten each round.
        Write(folder.Path() + "/sub.txt", RandomNet(random, 2, 3, false));
        int inputs = 2 + static_cast<int>(random() % 4);
        // The top net gets 2 to 5 inputs and 6 to 13 gates.
        Write(folder.Path() + "/top.txt", RandomNet(random, inputs, 6 + static_cast<int>(random() % 8), true));
        DescribedDesign design = LoadDescribedDesign(folder.Path() + "/top.txt");
        TNet& net = *design.top;
        for (int v = 0; v < 8; ++v) {
            // Now and then a line too short, so that some wires stay 2.
            std::string vector;
            size_t length = random() % 5 == 0 ? static_cast<size_t>(inputs - 1) : static_cast<size_t>(inputs);
            for (size_t i = 0; i < length; ++i) vector += random() % 2 ? '1' : '0';
            // Sized by the net and not by the line: with 4 inputs, a short line has 3 characters
            // but the data still has 4 entries.
            TDynData in(static_cast<size_t>(net.InputCount)), out(static_cast<size_t>(net.OutputCount));
            VectorFromLine(vector, in);
            EvaluateNet(net, in, out);
            for (int32_t j = 0; j < net.OutputCount; ++j) {
                SCOPED_TRACE("vector " + vector + ", output " + std::to_string(j));
                // Explains the values EvaluateNet has just left in the nets, so it must follow
                // that call for the same vector.
                std::vector<WhyStep> steps = WhyKnown(design, j, 1000);
                // An output that stayed unknown has no chain here, and the empty result is itself
                // checked.
                if (net.OutputValue(j) == ValueUnknown) {
                    EXPECT_TRUE(steps.empty());
                    continue;
                }
                CheckChain(steps, net, j, vector);
                ++chains;
            }
        }
    }
    // Of 40 * 8 * 3 = 960 outputs, more than 500 must be known. Otherwise the test could pass
    // while checking hardly any chains.
    EXPECT_GT(chains, 500u);
}

// Runs in the explain fixtures' folder, so that files are named as a user names them.
class WhyText : public ::testing::Test {
protected:
    // The current directory belongs to the whole process, so it is saved before the change and put
    // back in TearDown, which also runs after a failed test body.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(TOOLS_FIXTURES_DIR "/check/explain");
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    // Returns the complete printed explanation, so the tests can compare it character for
    // character. An empty diagram name is the default.
    static std::string Explained(const std::string& file, const std::string& vector, std::vector<std::string> outputs,
                                 bool all, const std::string& diagram = "") {
        ExplainRequest request;
        request.descriptionFile = file;
        request.vector = vector;
        request.outputs = std::move(outputs);
        request.all = all;
        request.diagramFile = diagram;
        std::ostringstream out;
        Explain(request, out);
        return out.str();
    }

    std::filesystem::path previous_;
};

TEST_F(WhyText, TheDecidingInputsAtTheirPlaces) {
    struct Case {
        const char* name;
        const char* file;
        const char* vector;
        std::vector<std::string> outputs;
        bool all;
        const char* expected;
    };
    // Asking for M must still explain m. In the second case no output is named, so all is what
    // brings in the chain. In the third, c = 1 is printed but gets no chain because only s was
    // asked for, while q is explained unasked because it is unknown.
    const Case kCases[] = {
        // The voter's third and gate reads b where c was meant: every and gate waits on b's 0.
        {"and and or, a wire followed once", "majority.txt", "101", {"M"}, false,
         "vector 101\n"
         "m = 0\n"
         "passes: 1\n"
         "m is 0 because:\n"
         "  majority.txt:20:1: the or gate driving 'm' gives 0: its inputs 'ab' = 0, 'bc' = 0 and 'ac' = 0 are all 0\n"
         "    majority.txt:5:1: the and gate driving 'ab' gives 0: its input 'b' = 0 is the first that is 0\n"
         "      majority.txt:3:12: 'b' is primary input 2: 0 from the vector\n"
         "    majority.txt:10:1: the and gate driving 'bc' gives 0: its input 'b' = 0 is the first that is 0\n"
         "      majority.txt:3:12: 'b' is 0, as shown above\n"
         "    majority.txt:15:1: the and gate driving 'ac' gives 0: its input 'b' = 0 is the first that is 0\n"
         "      majority.txt:3:12: 'b' is 0, as shown above\n"},
        {"or's first 1, and's every 1", "majority.txt", "111", {}, true,
         "vector 111\n"
         "m = 1\n"
         "passes: 1\n"
         "m is 1 because:\n"
         "  majority.txt:20:1: the or gate driving 'm' gives 1: its input 'ab' = 1 is the first that is 1\n"
         "    majority.txt:5:1: the and gate driving 'ab' gives 1: its inputs 'a' = 1 and 'b' = 1 are all 1\n"
         "      majority.txt:2:12: 'a' is primary input 1: 1 from the vector\n"
         "      majority.txt:3:12: 'b' is primary input 2: 1 from the vector\n"},
        // Outputs that are 2 keep their explanation; the known ones follow, through the sub-network.
        {"through a sub-network", "diagram.txt", "11", {"s"}, false,
         "vector 11\n"
         "s = 0\n"
         "c = 1\n"
         "q = 2\n"
         "passes: 2\n"
         "q is 2 because:\n"
         "  diagram.txt:14:1: the half.txt gate driving 'q' never acted: its input 'p' stayed unknown\n"
         "  diagram.txt:10:1: the half.txt gate driving 'p' acted, but its sub-network left output 1 's' unknown\n"
         "  half.txt:4:1: the xor gate driving 's' never acted: its input 'b' stayed unknown\n"
         "  diagram.txt:10:1: the half.txt gate has 1 input but half.txt has 2, so its input 2 'b' is fed 2\n"
         "s is 0 because:\n"
         "  diagram.txt:4:1: the half.txt gate driving 's' gives 0, its sub-network's output 1 's'\n"
         "    half.txt:4:1: the xor gate driving 's' gives 0: the xor of its inputs 'a' = 1 and 'b' = 1\n"
         "      half.txt:2:12: 'a' is input 1 of half.txt: 1, fed by 'a' at the half.txt gate of diagram.txt:4:1\n"
         "        diagram.txt:2:12: 'a' is primary input 1: 1 from the vector\n"
         "      half.txt:3:12: 'b' is input 2 of half.txt: 1, fed by 'b' at the half.txt gate of diagram.txt:4:1\n"
         "        diagram.txt:3:12: 'b' is primary input 2: 1 from the vector\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Explained(c.file, c.vector, c.outputs, c.all), c.expected);
    }
}

TEST_F(WhyText, AnOutputTheNetDoesNotHave) {
    // Caught by hand so that the message can be compared as well as the type. FAIL is reached only
    // when nothing was thrown.
    try {
        Explained("majority.txt", "101", {"n"}, false);
        FAIL() << "no error";
    } catch (const EUsageError& error) {
        EXPECT_EQ(error.Message(), "no output 'n' in majority.txt; its outputs are 'm'");
    }
}

// The diagram draws the chain's wires bold and no other.
TEST_F(WhyText, TheDiagramDrawsTheChainBold) {
    TemporaryFolder folder;
    std::string dot = folder.Path() + "/m.dot";
    // The returned text is ignored, as only the diagram written alongside it matters here.
    Explained("majority.txt", "101", {"m"}, false, dot);
    std::ifstream in(dot);
    std::set<std::string> bold, plain;
    for (std::string line; std::getline(in, line);) {
        size_t label = line.find("label=\"");
        // Keeps only the edges that carry a label. Node lines and unlabelled edges say nothing
        // about a wire.
        if (line.find(" -> ") == std::string::npos || label == std::string::npos) continue;
        // The text label=" is 7 characters long, so the name starts 7 past the match and runs to
        // the next quote: label="ab" yields ab.
        std::string wire = line.substr(label + 7, line.find('"', label + 7) - label - 7);
        (line.find("penwidth=5") != std::string::npos ? bold : plain).insert(wire);
    }
    EXPECT_EQ(bold, (std::set<std::string>{"ab", "ac", "b", "bc", "m"}));
    // For 101 both a and c are 1. They feed the and gates but decide nothing, so they must appear,
    // and not in bold.
    EXPECT_TRUE(plain.count("a") && plain.count("c"));
    // A wire can have several edges, as b does, and all of them must be bold: one plain edge would
    // put its name in both sets.
    for (const std::string& wire : bold) EXPECT_FALSE(plain.count(wire)) << wire;
}

}  // namespace
