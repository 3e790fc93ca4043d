#include "sim/settle_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        for (size_t w = 0; w < last.size(); ++w) {
            if (pass.values[w] != (*before)[w]) {
                EXPECT_TRUE(driven.count(static_cast<int32_t>(w))) << "wire " << w;
            }
        }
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

// Every net below net, parents before their sub-networks; parents: for each, the index of its
// parent among them (-1 for net) and its gate there.
void Nested(TNet& net, std::vector<TNet*>& nets, std::vector<std::pair<int, uint32_t>>* parents = nullptr,
            int parent = -1) {
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        TGate& gate = net.Gates[g];
        if (!gate.SubNet) continue;
        nets.push_back(gate.SubNet.get());
        if (parents) parents->push_back({parent, static_cast<uint32_t>(g)});
        Nested(*gate.SubNet, nets, parents, static_cast<int>(nets.size()) - 1);
    }
}

// A nested net's gates act in a pass only if its own gate did, and its wires change in a pass only
// where those gates drive them (or its inputs, set from its gate's).
void ExpectNestedActedFits(const SettleTrace& trace, const std::vector<TNet*>& nested,
                           const std::vector<std::pair<int, uint32_t>>& parents) {
    for (size_t p = 0; p < trace.passes.size(); ++p) {
        const SettlePass& pass = trace.passes[p];
        ASSERT_EQ(pass.nestedActed.size(), nested.size());
        for (size_t k = 0; k < nested.size(); ++k) {
            const std::vector<uint32_t>& acted = pass.nestedActed[k];
            ASSERT_TRUE(std::is_sorted(acted.begin(), acted.end()));
            auto [parent, gate] = parents[k];
            const std::vector<uint32_t>& parentActed = parent < 0 ? pass.acted : pass.nestedActed[static_cast<size_t>(parent)];
            if (std::find(parentActed.begin(), parentActed.end(), gate) == parentActed.end()) {
                EXPECT_TRUE(acted.empty()) << "nested net " << k << ", pass " << p + 1;
            }
            std::set<int32_t> driven;
            for (uint32_t g : acted) {
                std::set<int32_t> wires = Written(nested[k]->Gates[g]);
                driven.insert(wires.begin(), wires.end());
            }
            const std::vector<TWireValue>& before = p == 0 ? trace.nestedStart[k] : trace.passes[p - 1].nested[k];
            const std::vector<TWireValue>& after = pass.nested[k];
            for (size_t w = static_cast<size_t>(nested[k]->InputCount); w < after.size(); ++w) {
                if (after[w] != before[w] && after[w] != ValueUnknown) {
                    EXPECT_TRUE(driven.count(static_cast<int32_t>(w)))
                        << "nested net " << k << ", pass " << p + 1 << ", wire " << w;
                }
            }
        }
    }
}

void ForgetBelowWireCount(const std::vector<TNet*>& nets) {
    for (TNet* sub : nets)
        for (int32_t w = 0; w < sub->WireCount; ++w) sub->Values[static_cast<size_t>(w)] = ValueUnknown;
}

// Values every wire of the sub-networks has after each pass, as a watcher of the settling sees them.
struct NestedWatcher : PassWatcher {
    std::vector<TNet*> nets;
    std::vector<std::vector<std::vector<TWireValue>>> passes;
    void PassEnded(const TNet&) override {
        passes.emplace_back();
        for (const TNet* sub : nets) passes.back().push_back(sub->Values);
    }
};

// The sub-networks' own wires pass by pass, on nets that keep values and short vectors too: the
// results are EvaluateNet's, and every pass's values those of EvaluateNet on a copy whose
// sub-networks start with their wires below WireCount unknown, before the first pass those.
TEST(SettleTrace, TellsTheWiresOfSubNetworksPassByPass) {
    RandomNets random(20270105);
    std::mt19937 values(9);
    int checked = 0;
    for (int n = 0; n < 1500; ++n) {
        std::unique_ptr<TNet> net = random.Make(3);
        TDynData inputs(static_cast<size_t>(random.Pick(0, net->InputCount)));
        for (int32_t& value : inputs) value = static_cast<int32_t>(values() % 3);
        // Settled once before, so that the sub-networks hold values of an earlier settling.
        TDynData earlier(static_cast<size_t>(net->InputCount), 1), ignored(static_cast<size_t>(net->OutputCount));
        EvaluateNet(*net, earlier, ignored);
        std::unique_ptr<TNet> plain = net->Clone(), traced = net->Clone();
        NestedWatcher watcher;
        std::unique_ptr<TNet> watched = net->Clone();
        Nested(*watched, watcher.nets);
        std::vector<TNet*> nested;
        std::vector<std::pair<int, uint32_t>> parents;
        Nested(*traced, nested, &parents);
        if (nested.empty()) continue;
        TDynData expected(static_cast<size_t>(net->OutputCount)), got(expected.size()), seen(expected.size());
        EvaluateNet(*plain, inputs, expected);
        SettleTrace trace = TraceSettle(*traced, inputs, got, nested);
        ASSERT_EQ(got, expected) << "net " << n;
        ASSERT_EQ(traced->Values, plain->Values) << "net " << n;
        ForgetBelowWireCount(watcher.nets);
        std::vector<std::vector<TWireValue>> start;
        for (const TNet* sub : watcher.nets) start.push_back(sub->Values);
        EvaluateNet(*watched, inputs, seen, &watcher);
        ASSERT_EQ(seen, expected) << "net " << n;
        ASSERT_EQ(trace.nestedStart, start) << "net " << n;
        ASSERT_EQ(trace.passes.size(), watcher.passes.size()) << "net " << n;
        for (size_t p = 0; p < trace.passes.size(); ++p)
            ASSERT_EQ(trace.passes[p].nested, watcher.passes[p]) << "net " << n << ", pass " << p + 1;
        ExpectNestedActedFits(trace, nested, parents);
        if (HasFailure()) FAIL() << "net " << n;
        checked += trace.passes.empty() ? 0 : 1;
    }
    EXPECT_GT(checked, 300);
}

// A sub-network whose gate has not yet acted shows unknown wires, not those of the last settling.
TEST(SettleTrace, ShowsASubNetworkNotYetEvaluatedAsUnknown) {
    // Gate 0 reads w, which gate 1 drives: it acts only in the second pass.
    std::unique_ptr<TNet> net = MakeNet(1, 3, {{gkSubNet, {1}, {2}}, {gkNot, {0}, {1}}}, {2});
    TDynData outputs(1);
    EvaluateNet(*net, {1}, outputs);
    std::vector<TNet*> nested{net->Gates[0].SubNet.get()};
    ASSERT_EQ(nested[0]->Values, (std::vector<TWireValue>{0}));
    SettleTrace trace = TraceSettle(*net, {0}, outputs, nested);
    ASSERT_EQ(trace.passes.size(), 2u);
    EXPECT_EQ(trace.nestedStart[0], (std::vector<TWireValue>{ValueUnknown}));
    EXPECT_EQ(trace.passes[0].nested[0], (std::vector<TWireValue>{ValueUnknown}));
    EXPECT_EQ(trace.passes[1].nested[0], (std::vector<TWireValue>{1}));
    EXPECT_EQ(outputs, TDynData{1});
}

// The gates of nested nets that acted in each pass of the top net: none of a net whose gate waits,
// every one that acted in any evaluation of it, none that never has its inputs, two levels down.
TEST(SettleTrace, TellsTheGatesOfSubNetworksThatActed) {
    // Top: the sub-network gate reads m, which the not gate after it drives: it acts in pass 2.
    std::unique_ptr<TNet> top = MakeNet(1, 3, {{gkSubNet, {1}, {2}}, {gkNot, {0}, {1}}}, {2});
    // Its net: a sub-network gate of a, and an and gate waiting for q, which nothing drives.
    std::unique_ptr<TNet> middle = MakeNet(1, 4, {{gkSubNet, {0}, {1}}, {gkAnd, {0, 2}, {3}}}, {1});
    middle->Gates[0].SubNet = MakeNet(1, 2, {{gkNot, {0}, {1}}}, {1});
    top->Gates[0].SubNet = std::move(middle);
    std::vector<TNet*> nested;
    Nested(*top, nested);
    ASSERT_EQ(nested.size(), 2u);
    TDynData outputs(1);
    SettleTrace trace = TraceSettle(*top, {0}, outputs, nested);
    ASSERT_EQ(trace.passes.size(), 2u);
    EXPECT_EQ(trace.passes[0].acted, (std::vector<uint32_t>{1}));
    EXPECT_EQ(trace.passes[0].nestedActed, (std::vector<std::vector<uint32_t>>{{}, {}}));
    EXPECT_EQ(trace.passes[1].acted, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(trace.passes[1].nestedActed, (std::vector<std::vector<uint32_t>>{{0}, {0}}));
    EXPECT_EQ(outputs, TDynData{0});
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
