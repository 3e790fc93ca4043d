#include "sim/net.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/nets.h"
#include "support/run_vector.h"

namespace {

struct Case {
    const char* vector;
    const char* expected;
};

void ExpectCases(TNet& net, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vector);
        EXPECT_EQ(RunVector(net, c.vector), c.expected);
    }
}

enum : int32_t { a = 0, b = 1, w2 = 2, w3 = 3, w4 = 4 };

TEST(EvaluateNet, HalfAdderSettlesInOnePass) {
    auto net = MakeNet(2, 4, {{gkXor, {a, b}, {w2}}, {gkAnd, {a, b}, {w3}}}, {w2, w3});
    ExpectCases(*net, {{"00", "00"}, {"01", "10"}, {"10", "10"}, {"11", "01"}});
}

TEST(EvaluateNet, GateListedAgainstTheSignalFlowWaitsForItsInput) {
    // not w -> y comes first; and a b -> w second: the first pass cannot settle y.
    auto net = MakeNet(2, 4, {{gkNot, {w2}, {w3}}, {gkAnd, {a, b}, {w2}}}, {w3});
    ExpectCases(*net, {{"00", "1"}, {"01", "1"}, {"10", "1"}, {"11", "0"}});
}

TEST(EvaluateNet, OutputThatIsAPrimaryInputRunsNoPass) {
    // A pass would toggle a through the not gate.
    auto net = MakeNet(1, 1, {{gkNot, {a}, {a}}}, {a});
    ExpectCases(*net, {{"0", "0"}, {"1", "1"}});
}

TEST(EvaluateNet, GatesWithoutInputsAreSources) {
    auto net = MakeNet(0, 3, {{gkAnd, {}, {0}}, {gkOr, {}, {1}}, {gkXor, {}, {2}}}, {0, 1, 2});
    ExpectCases(*net, {{"", "100"}});
}

TEST(EvaluateNet, ExtraInputsOnlyGateReadinessAndExtraOutputsStayUndriven) {
    // not(a, b) negates a but waits for b; and(a, b) drives only its first output.
    auto net = MakeNet(2, 5, {{gkNot, {a, b}, {w2}}, {gkAnd, {a, b}, {w3, w4}}}, {w2, w3});
    ExpectCases(*net, {{"01", "10"}, {"11", "01"}, {"1", "22"}});
}

TEST(EvaluateNet, GatesWithoutOutputOrNotWithoutInputDoNothing) {
    // Empty slots would otherwise mean wire 0: not(a) without an output would flip a, and not()
    // without an input would drive y from wire 0.
    auto net = MakeNet(1, 2,
                       {{gkAnd, {a}, {}}, {gkOr, {a}, {}}, {gkXor, {a}, {}}, {gkNot, {a}, {}}, {gkNot, {}, {1}}},
                       {0, 1});
    ExpectCases(*net, {{"0", "02"}, {"1", "12"}});
}

TEST(EvaluateNet, AndAndOrWriteTheirOutputBeforeScanning) {
    // and(a, b) -> a writes 1 to a before reading it.
    auto withAnd = MakeNet(2, 3, {{gkAnd, {a, b}, {a}}, {gkOr, {a}, {w2}}}, {w2});
    ExpectCases(*withAnd, {{"01", "1"}, {"00", "0"}});
    // or(a, b) -> a writes 0 to a before reading it.
    auto withOr = MakeNet(2, 3, {{gkOr, {a, b}, {a}}, {gkOr, {a}, {w2}}}, {w2});
    ExpectCases(*withOr, {{"10", "0"}, {"11", "1"}});
}

TEST(EvaluateNet, XorAndNotReadTheirOwnOutputBeforeWriting) {
    auto net = MakeNet(2, 3, {{gkXor, {a, b}, {a}}, {gkOr, {a}, {w2}}}, {w2});
    ExpectCases(*net, {{"10", "1"}, {"11", "0"}});
}

TEST(EvaluateNet, NetThatNeverSettlesStopsWithUnknownOutputs) {
    struct Net {
        const char* name;
        std::unique_ptr<TNet> net;
        const char* vector;
        const char* expected;
    };
    Net nets[] = {
        // w2 and w3 feed each other and start unknown.
        {"loop of unknown wires", MakeNet(1, 4, {{gkNot, {w3}, {w2}}, {gkNot, {w2}, {w3}}}, {w2}), "1", "2"},
        {"output no gate drives", MakeNet(1, 3, {{gkNot, {a}, {w2}}}, {1}), "0", "2"},
        {"output that names no wire", MakeNet(1, 2, {{gkNot, {a}, {1}}}, {1, -1}), "0", "12"},
    };
    for (Net& n : nets) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(RunVector(*n.net, n.vector), n.expected);
    }
}

TEST(EvaluateNet, OscillatingFeedbackStopsAfterAPassWithNoChangeInKnownness) {
    // w2 = not w2 keeps toggling once a is known, while the output waits on an undriven wire.
    auto net = MakeNet(1, 4, {{gkAnd, {a}, {w2}}, {gkNot, {w2}, {w2}}, {gkAnd, {w3}, {w3}}}, {w3, w2});
    EXPECT_EQ(RunVector(*net, "1"), "20");
}

TEST(EvaluateNet, NetWithoutWireCountReadsTheValuesItHolds) {
    auto net = MakeNet(1, 2, {{gkNot, {a}, {1}}}, {1});
    net->WireCount = 0;
    EXPECT_EQ(RunVector(*net, "0"), "0");
    net->Values[1] = 1;
    EXPECT_EQ(RunVector(*net, "0"), "1");
}

TEST(EvaluateNet, WiresAboveWireCountKeepTheirValueBetweenEvaluations) {
    // Wire 2 is not reset: the not gate reads what the previous evaluation left there.
    auto net = MakeNet(1, 3, {{gkNot, {2}, {1}}, {gkAnd, {a}, {2}}}, {1});
    net->WireCount = 2;
    EXPECT_EQ(RunVector(*net, "1"), "1");  // wire 2 starts at 0
    EXPECT_EQ(RunVector(*net, "1"), "0");  // the and gate left 1 on it
}

std::unique_ptr<TNet> HalfAdder() {
    return MakeNet(2, 4, {{gkXor, {a, b}, {w2}}, {gkAnd, {a, b}, {w3}}}, {w2, w3});
}

void AddSubNetGate(TNet& net, std::unique_ptr<TNet> subNet, const std::vector<int32_t>& inputs,
                   const std::vector<int32_t>& outputs) {
    net.AddGate(gkSubNet).SubNet = std::move(subNet);
    for (int32_t wire : inputs) net.AddGateInput(wire);
    for (int32_t wire : outputs) net.AddGateOutput(wire);
}

TEST(EvaluateNet, SubNetGatesSettleTheirOwnCopy) {
    // Full adder: x y cin; ha(x, y) -> s1 c1; ha(s1, cin) -> sum c2; or(c1, c2) -> cout.
    auto net = MakeNet(3, 8, {}, {});
    AddSubNetGate(*net, HalfAdder(), {0, 1}, {3, 4});
    AddSubNetGate(*net, HalfAdder(), {3, 2}, {5, 6});
    net->AddGate(gkOr);
    net->AddGateInput(4);
    net->AddGateInput(6);
    net->AddGateOutput(7);
    net->AddOutput(5);
    net->AddOutput(7);
    ExpectCases(*net, {{"000", "00"}, {"100", "10"}, {"110", "01"}, {"111", "11"}, {"011", "01"}});
}

TEST(EvaluateNet, SubNetGateThatDoesNotMatchItsSubNet) {
    struct Case {
        const char* name;
        std::vector<int32_t> inputs, outputs;
        const char* vector;
        const char* expected;
    };
    // The net has inputs 0 and 1 and wires 2 to 4 for the gate's outputs.
    const Case cases[] = {
        {"extra outputs drive 0", {0, 1}, {2, 3, 4}, "11", "010"},
        {"missing input feeds unknown", {0}, {2, 3, 4}, "1", "220"},
        {"extra input only gates readiness", {0, 1, 4}, {2, 3}, "11", "222"},
        {"missing outputs are dropped", {0, 1}, {2}, "10", "122"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto net = MakeNet(2, 5, {}, {2, 3, 4});
        AddSubNetGate(*net, HalfAdder(), c.inputs, c.outputs);
        EXPECT_EQ(RunVector(*net, c.vector), c.expected);
    }
}

TEST(EvaluateNet, UnsettledSubNetWritesUnknownOverAKnownWire) {
    // The sub-net's only output is driven by nothing; its gate overwrites wire 1 with unknown.
    auto sub = MakeNet(1, 2, {}, {1});
    auto net = MakeNet(1, 3, {{gkAnd, {a}, {1}}}, {1, 2});
    AddSubNetGate(*net, std::move(sub), {1}, {1});
    net->AddGate(gkNot);
    net->AddGateInput(1);
    net->AddGateOutput(2);
    EXPECT_EQ(RunVector(*net, "1"), "22");
}

TEST(Clone, CopiesStructureWithValuesOfItsOwn) {
    auto net = MakeNet(2, 4, {}, {2, 3});
    AddSubNetGate(*net, HalfAdder(), {0, 1}, {2, 3});
    auto copy = net->Clone();
    EXPECT_EQ(RunVector(*net, "11"), "01");
    EXPECT_EQ(copy->Gates[0].Owner, copy.get());
    EXPECT_NE(copy->Gates[0].SubNet.get(), net->Gates[0].SubNet.get());
    EXPECT_EQ(copy->Values, std::vector<TWireValue>(4, 0));
    EXPECT_EQ(RunVector(*copy, "10"), "10");
}

}  // namespace
