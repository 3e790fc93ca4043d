#include "tools/check/why_chain.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "app/vectors.h"
#include "tools/check/explain.h"
#include "tools/common/child_process.h"

namespace {

// A random net of and, or, xor and not gates, listed out of signal order so that it takes several
// passes, each gate reading earlier wires; with sub, some gates are of the sub-network type "sub.txt".
std::string RandomNet(std::mt19937& random, int inputs, int gates, bool sub) {
    std::ostringstream text;
    text << "<net>\n";
    for (int i = 0; i < inputs; ++i) text << "<input id='i" << i << "'>\n";
    std::vector<int> order(static_cast<size_t>(gates));
    for (int g = 0; g < gates; ++g) order[static_cast<size_t>(g)] = g;
    std::shuffle(order.begin(), order.end(), random);
    const char* kinds[] = {"and", "or", "xor", "not"};
    for (int g : order) {
        // Gate g drives w<g> and reads wires below it: the net has no feedback.
        int available = inputs + g;
        bool subGate = sub && random() % 4 == 0;
        const char* kind = subGate ? "sub.txt" : kinds[random() % 4];
        int reads = subGate ? 2 : kind == std::string("not") ? 1 : 1 + static_cast<int>(random() % 3);
        text << "<gate type='" << kind << "'>\n";
        for (int r = 0; r < reads; ++r) {
            int w = static_cast<int>(random() % static_cast<unsigned>(available));
            text << "<input id='" << (w < inputs ? "i" + std::to_string(w) : "w" + std::to_string(w - inputs)) << "'>\n";
        }
        text << "<output id='w" << g << "'>\n";
        if (subGate) text << "<output id='x" << g << "'>\n";
        text << "</gate>\n";
    }
    for (int g = gates - 3; g < gates; ++g) text << "<output id='w" << g << "'>\n";
    text << "</net>\n";
    return text.str();
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// What each step claims, held against the values the reference evaluation left in the nets.
void CheckChain(const std::vector<WhyStep>& steps, const TNet& top, int32_t j, const std::string& vector) {
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().net, &top);
    EXPECT_EQ(steps.front().wire, top.Outputs[static_cast<size_t>(j)]);
    EXPECT_EQ(steps.front().value, top.OutputValue(j));
    for (size_t k = 0; k < steps.size(); ++k) {
        const WhyStep& step = steps[k];
        SCOPED_TRACE(step.place + " " + step.text);
        TWireValue held = step.net->Values[static_cast<size_t>(step.wire)];
        EXPECT_EQ(step.value, held);
        EXPECT_NE(held, ValueUnknown);
        EXPECT_NE(step.place.find(':'), std::string::npos);
        if (step.gate < 0) {
            if (step.net == &top && step.wire < top.InputCount && step.text.find("primary input") != std::string::npos) {
                EXPECT_EQ(held, vector[static_cast<size_t>(step.wire)] == '1' ? 1 : 0);
            }
            continue;
        }
        const TGate& gate = step.net->Gates[static_cast<size_t>(step.gate)];
        auto value = [&](int32_t w) { return step.net->Values[static_cast<size_t>(w)]; };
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
                TWireValue parity = 0;
                for (int32_t w : inputs) parity ^= value(w);
                EXPECT_EQ(held, parity);
                EXPECT_EQ(step.decisive, distinct);
                break;
            }
            case gkSubNet: EXPECT_TRUE(step.decisive.empty()); break;
        }
        // Each deciding input is explained by a step one deeper, before the next step as deep as this one.
        std::set<int32_t> explained;
        for (size_t n = k + 1; n < steps.size() && steps[n].depth > step.depth; ++n)
            if (steps[n].depth == step.depth + 1 && steps[n].net == step.net) explained.insert(steps[n].wire);
        for (int32_t w : step.decisive) EXPECT_TRUE(explained.count(w)) << "input wire " << w << " is not explained";
    }
}

TEST(WhyKnown, EveryStepHoldsTheValueTheNetHolds) {
    std::mt19937 random(20261218);
    TemporaryFolder folder;
    size_t chains = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Write(folder.Path() + "/sub.txt", RandomNet(random, 2, 3, false));
        int inputs = 2 + static_cast<int>(random() % 4);
        Write(folder.Path() + "/top.txt", RandomNet(random, inputs, 6 + static_cast<int>(random() % 8), true));
        DescribedDesign design = LoadDescribedDesign(folder.Path() + "/top.txt");
        TNet& net = *design.top;
        for (int v = 0; v < 8; ++v) {
            // Now and then a line too short, so that some wires stay 2.
            std::string vector;
            size_t length = random() % 5 == 0 ? static_cast<size_t>(inputs - 1) : static_cast<size_t>(inputs);
            for (size_t i = 0; i < length; ++i) vector += random() % 2 ? '1' : '0';
            TDynData in(static_cast<size_t>(net.InputCount)), out(static_cast<size_t>(net.OutputCount));
            VectorFromLine(vector, in);
            EvaluateNet(net, in, out);
            for (int32_t j = 0; j < net.OutputCount; ++j) {
                SCOPED_TRACE("vector " + vector + ", output " + std::to_string(j));
                std::vector<WhyStep> steps = WhyKnown(design, j, 1000);
                if (net.OutputValue(j) == ValueUnknown) {
                    EXPECT_TRUE(steps.empty());
                    continue;
                }
                CheckChain(steps, net, j, vector);
                ++chains;
            }
        }
    }
    EXPECT_GT(chains, 500u);
}

}  // namespace
