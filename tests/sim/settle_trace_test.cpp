#include "sim/settle_trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "support/nets.h"
#include "support/random_nets.h"

namespace {

// The wires a gate may write when it acts: the first output for the primitive kinds, all for a
// sub-network.
std::set<int32_t> Written(const TGate& gate) {
    std::set<int32_t> wires;
    int32_t count = gate.Kind == gkSubNet ? gate.OutputCount : std::min(gate.OutputCount, 1);
    for (int32_t i = 0; i < count; ++i) wires.insert(gate.Output(i));
    return wires;
}

void ExpectTraceOfReference(const TNet& original, const TDynData& inputs) {
    std::unique_ptr<TNet> reference = original.Clone(), traced = original.Clone();
    TDynData expected(static_cast<size_t>(original.OutputCount)), got(expected.size());
    size_t passes = EvaluateNet(*reference, inputs, expected);
    SettleTrace trace = TraceSettle(*traced, inputs, got);

    ASSERT_EQ(got, expected);
    ASSERT_EQ(trace.passes.size(), passes);
    ASSERT_EQ(traced->Values, reference->Values);
    const std::vector<TWireValue>& last = passes == 0 ? trace.start : trace.passes.back().values;
    ASSERT_EQ(last, reference->Values);
    if (AllOutputsKnown(*reference)) EXPECT_EQ(trace.end, SettleEnd::OutputsKnown);
    else EXPECT_NE(trace.end, SettleEnd::OutputsKnown);

    for (int32_t w = 0; w < original.WireCount; ++w)
        EXPECT_EQ(trace.start[static_cast<size_t>(w)],
                  w < original.InputCount && static_cast<size_t>(w) < inputs.size() ? inputs[static_cast<size_t>(w)]
                                                                                      : ValueUnknown);
    // A pass changes only wires that the gates which acted in it drive.
    const std::vector<TWireValue>* before = &trace.start;
    for (const SettlePass& pass : trace.passes) {
        std::set<int32_t> driven;
        for (uint32_t g : pass.acted) {
            std::set<int32_t> wires = Written(traced->Gates[g]);
            driven.insert(wires.begin(), wires.end());
        }
        for (size_t w = 0; w < last.size(); ++w)
            if (pass.values[w] != (*before)[w]) EXPECT_TRUE(driven.count(static_cast<int32_t>(w))) << "wire " << w;
        before = &pass.values;
    }
}

TEST(SettleTrace, AgreesWithTheReferenceOnRandomNets) {
    RandomNets random(20270103);
    std::mt19937 values(5);
    for (int n = 0; n < 3000; ++n) {
        std::unique_ptr<TNet> net = n % 3 == 2 ? random.MakeLayered(n % 2 == 1) : random.Make(2);
        // Short vectors too: the inputs they lack are unknown.
        TDynData inputs(static_cast<size_t>(random.Pick(0, net->InputCount)));
        for (int32_t& value : inputs) value = static_cast<int32_t>(values() % 3);
        ExpectTraceOfReference(*net, inputs);
        if (HasFailure()) FAIL() << "net " << n;
    }
}

// Not from w to y first, and from a and b to w second: the not gate waits a pass for w.
TEST(SettleTrace, TellsEachPassOfANetWrittenAgainstTheFlow) {
    std::unique_ptr<TNet> net = MakeNet(2, 4, {{gkNot, {2}, {3}}, {gkAnd, {0, 1}, {2}}}, {3});
    TDynData outputs(1);
    SettleTrace trace = TraceSettle(*net, {1, 1}, outputs);
    EXPECT_EQ(trace.start, (std::vector<TWireValue>{1, 1, 2, 2}));
    ASSERT_EQ(trace.passes.size(), 2u);
    EXPECT_EQ(trace.passes[0].acted, (std::vector<uint32_t>{1}));
    EXPECT_EQ(trace.passes[0].values, (std::vector<TWireValue>{1, 1, 1, 2}));
    EXPECT_EQ(trace.passes[1].acted, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(trace.passes[1].values, (std::vector<TWireValue>{1, 1, 1, 0}));
    EXPECT_EQ(trace.end, SettleEnd::OutputsKnown);
    EXPECT_EQ(outputs, TDynData{0});
}

TEST(SettleTrace, TellsWhyTheNetStopped) {
    TDynData outputs(1);
    // A loop of two not gates through wires that start unknown: nothing ever acts.
    std::unique_ptr<TNet> loop = MakeNet(1, 3, {{gkNot, {2}, {1}}, {gkNot, {1}, {2}}}, {2});
    SettleTrace stuck = TraceSettle(*loop, {0}, outputs);
    ASSERT_EQ(stuck.passes.size(), 1u);
    EXPECT_TRUE(stuck.passes[0].acted.empty());
    EXPECT_EQ(stuck.end, SettleEnd::NoProgress);

    // An output that is a primary input needs no pass.
    std::unique_ptr<TNet> wire = MakeNet(1, 1, {}, {0});
    SettleTrace none = TraceSettle(*wire, {1}, outputs);
    EXPECT_TRUE(none.passes.empty());
    EXPECT_EQ(none.end, SettleEnd::OutputsKnown);
    EXPECT_EQ(outputs, TDynData{1});
}

}  // namespace
