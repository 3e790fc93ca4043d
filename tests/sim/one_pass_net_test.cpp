#include "sim/one_pass_net.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/nets.h"
#include "support/random_nets.h"

namespace {

constexpr size_t kWords = OnePassNet::kWords;


std::vector<uint64_t> RandomWords(const TNet& net, std::mt19937_64& bits) {
    std::vector<uint64_t> words(static_cast<size_t>(net.InputCount) * kWords);
    for (uint64_t& word : words) word = bits();
    return words;
}

// Each lane of the engine's last run on words, in batch of that run, compared with the reference.
void ExpectResultsOfReference(TNet& net, OnePassNet& engine, const std::vector<uint64_t>& words, size_t batch = 0) {
    std::vector<bool> unknown(static_cast<size_t>(net.OutputCount));
    for (size_t j : engine.UnknownOutputs()) unknown[j] = true;
    TDynData inputs(static_cast<size_t>(net.InputCount)), outputs(static_cast<size_t>(net.OutputCount));
    for (size_t lane = 0; lane < OnePassNet::kBatch; ++lane) {
        for (size_t k = 0; k < inputs.size(); ++k) inputs[k] = (words[k * kWords + lane / 64] >> (lane % 64)) & 1;
        EvaluateNet(net, inputs, outputs);
        for (size_t j = 0; j < outputs.size(); ++j) {
            int32_t got = unknown[j] ? ValueUnknown
                                     : static_cast<int32_t>((engine.OutputWords(j, batch)[lane / 64] >> (lane % 64)) & 1);
            ASSERT_EQ(got, outputs[j]) << "output " << j << ", lane " << lane << ", batch " << batch;
        }
    }
}

// Random bits in every lane of every input, run once, each lane compared with the reference.
void ExpectSameAsReference(TNet& net, OnePassNet& engine, std::mt19937_64& bits) {
    std::vector<uint64_t> words = RandomWords(net, bits);
    engine.Run(words.data());
    ExpectResultsOfReference(net, engine, words);
}

// A first batch run while the net is checked beside it, on a net the check may refuse: the engine
// only where Make without it gives one, and then the results of that batch.
void ExpectFirstBatchAsRunAfter(TNet& net, bool taken, std::mt19937_64& bits, size_t runThreads = 1) {
    std::vector<uint64_t> words = RandomWords(net, bits);
    bool ran = false;
    std::unique_ptr<OnePassNet> early = OnePassNet::Make(
        net, 3,
        [&](OnePassNet& engine) {
            engine.Run(words.data());
            ran = true;
        },
        runThreads);
    ASSERT_EQ(early != nullptr, taken);
    if (!early) return;
    EXPECT_TRUE(ran);
    ExpectResultsOfReference(net, *early, words);
}

TEST(OnePassNet, TakesOnlyNetsThatOnePassSettles) {
    struct Case {
        const char* what;
        std::unique_ptr<TNet> net;
        bool taken;
    };
    Case cases[] = {
        {"half adder", MakeNet(2, 4, {{gkXor, {0, 1}, {2}}, {gkAnd, {0, 1}, {3}}}, {2, 3}), true},
        {"constants, a gate without output, a not without input, outputs that name nothing or an input",
         MakeNet(1, 5, {{gkAnd, {}, {1}}, {gkOr, {}, {2}}, {gkXor, {}, {3}}, {gkAnd, {0}, {}}, {gkNot, {}, {4}}},
                 {1, 2, 3, 4, -1, 0}),
         true},
        {"only the first output of an and gate is written", MakeNet(1, 3, {{gkAnd, {0}, {1, 2}}}, {1, 2}), true},
        {"a wire read before the gate that drives it",
         MakeNet(1, 3, {{gkNot, {2}, {1}}, {gkNot, {0}, {2}}}, {1}), false},
        {"a wire driven twice", MakeNet(2, 3, {{gkAnd, {0, 1}, {2}}, {gkOr, {0, 1}, {2}}}, {2}), false},
        {"a gate that writes a primary input", MakeNet(2, 3, {{gkAnd, {0, 1}, {1}}}, {1}), false},
        {"a gate that reads its own output", MakeNet(1, 2, {{gkAnd, {0, 1}, {1}}}, {1}), false},
        {"a gate reading a not gate without input", MakeNet(1, 3, {{gkNot, {}, {1}}, {gkAnd, {1}, {2}}}, {2}), false},
        {"a sub-network gate", MakeNet(1, 2, {{gkSubNet, {0}, {1}}}, {1}), false},
    };
    for (Case& c : cases) {
        for (size_t threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(threads) + " threads");
            std::unique_ptr<OnePassNet> engine = OnePassNet::Make(*c.net, threads, {}, threads);
            ASSERT_EQ(engine != nullptr, c.taken);
            std::mt19937_64 bits(3);
            if (engine) ExpectSameAsReference(*c.net, *engine, bits);
        }
        SCOPED_TRACE(std::string(c.what) + ", its first batch run beside the check");
        std::mt19937_64 bits(4);
        ExpectFirstBatchAsRunAfter(*c.net, c.taken, bits);
    }
    // Wires kept from one vector to the next: a second vector would read the first one's.
    auto keeps = MakeNet(1, 2, {{gkNot, {0}, {1}}}, {1});
    keeps->Values.push_back(0);
    EXPECT_FALSE(OnePassNet::Make(*keeps, 1));
    EXPECT_FALSE(OnePassNet::Make(*keeps, 3));
}

TEST(OnePassNet, GivesTheReferenceResultsOnRandomNetsInSignalFlowOrder) {
    // Mostly nets the engine takes; now and then a gate that breaks the order, so that what it
    // takes is checked at its edge too.
    std::mt19937 random(17);
    std::mt19937_64 bits(5);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int taken = 0;
    for (int n = 0; n < 400; ++n) {
        int32_t inputs = pick(0, 8), gates = pick(0, 60);
        int32_t wires = inputs + gates + pick(0, 3);
        std::vector<GateWiring> specs;
        std::vector<int32_t> known;  // the primary inputs and what earlier gates drive
        for (int32_t k = 0; k < inputs; ++k) known.push_back(k);
        int32_t fresh = inputs;  // the next wire no gate names yet
        for (int32_t g = 0; g < gates && fresh < wires; ++g) {
            GateWiring gate{static_cast<TGateKind>(pick(0, 3)), {}, {}};
            for (int i = pick(0, 4); i > 0 && !known.empty(); --i)
                gate.inputs.push_back(pick(0, 80) == 0 ? pick(0, wires - 1)
                                                       : known[static_cast<size_t>(pick(0, int(known.size()) - 1))]);
            if (pick(0, 9) > 0) gate.outputs.push_back(pick(0, 80) == 0 ? pick(0, wires - 1) : fresh++);
            if (pick(0, 9) == 0 && fresh < wires) gate.outputs.push_back(fresh++);  // never written
            if (!gate.outputs.empty() && (gate.kind != gkNot || !gate.inputs.empty())) known.push_back(gate.outputs[0]);
            specs.push_back(gate);
        }
        std::vector<int32_t> outputs;
        for (int j = pick(0, 6); j > 0; --j) outputs.push_back(pick(0, 12) == 0 ? -1 : pick(0, wires - 1));
        auto net = MakeNet(inputs, wires, specs, outputs);
        std::unique_ptr<OnePassNet> engine = OnePassNet::Make(*net, 1);
        // Shared out, the check takes the same nets and finds the same outputs never written.
        std::unique_ptr<OnePassNet> shared = OnePassNet::Make(*net, 3);
        ASSERT_EQ(engine != nullptr, shared != nullptr) << "net " << n;
        ExpectFirstBatchAsRunAfter(*net, engine != nullptr, bits);
        if (!engine) continue;
        ++taken;
        SCOPED_TRACE("net " + std::to_string(n));
        ExpectSameAsReference(*net, *engine, bits);
        EXPECT_EQ(shared->UnknownOutputs(), engine->UnknownOutputs());
    }
    EXPECT_GT(taken, 100);
    EXPECT_LT(taken, 400);
}

TEST(OnePassNet, RunsSharedOutGiveTheReferenceResultsOnEveryThreadCount) {
    // Nets the engine takes, gates of no input and of many among them, and weird ones with
    // sub-networks and feedback that it must refuse at every count; each taken net run twice on the
    // same lanes, and once with its first batch run while it is checked.
    RandomNets random(33);
    std::mt19937_64 bits(6);
    int taken = 0;
    for (int n = 0; n < 300; ++n) {
        std::unique_ptr<TNet> net = n % 3 == 2 ? random.Make(2) : random.MakeFlowing(random.Pick(1, 300), n % 3 == 1);
        bool settles = SettlesInOnePass(*net);
        taken += settles;
        for (size_t threads : {1, 2, 3, 8}) {
            SCOPED_TRACE("net " + std::to_string(n) + " on " + std::to_string(threads) + " threads");
            std::unique_ptr<OnePassNet> engine = OnePassNet::Make(*net, 1 + n % 3, {}, threads);
            ASSERT_EQ(engine != nullptr, settles);
            ExpectFirstBatchAsRunAfter(*net, settles, bits, threads);
            if (!engine) continue;
            EXPECT_EQ(engine->RunThreads(), threads);
            ExpectSameAsReference(*net, *engine, bits);
            ExpectSameAsReference(*net, *engine, bits);
        }
    }
    EXPECT_GT(taken, 200);
    // More threads than a batch has units of lanes share it out no further.
    auto halfAdder = MakeNet(2, 4, {{gkXor, {0, 1}, {2}}, {gkAnd, {0, 1}, {3}}}, {2, 3});
    EXPECT_EQ(OnePassNet::Make(*halfAdder, 1, {}, 64)->RunThreads(), OnePassNet::kMostRunThreads);
}

TEST(OnePassNet, BatchesRunTogetherEachGiveTheReferenceResults) {
    // After a first batch the wires live in slots reused after their last reader, and up to
    // kMostBatches batches are walked at once: wires read far back, outputs read by later gates or
    // named twice, a primary input as an output or read by nothing, outputs nothing writes, wires
    // nobody reads; and nets with a gate the slots leave to the gate list.
    std::vector<std::unique_ptr<TNet>> nets;
    nets.push_back(MakeNet(2, 8,
                           {{gkAnd, {0, 1}, {2}},
                            {gkNot, {2}, {3}},
                            {gkNot, {3}, {4}},
                            {gkNot, {4}, {5}},
                            {gkOr, {5, 2}, {6}},
                            {gkXor, {6, 0, 6}, {7}}},
                           {7, 2, 0, 3, 7}));
    nets.push_back(MakeNet(3, 7, {{gkXor, {0, 1}, {3}}, {gkAnd, {3}, {4}}, {gkOr, {1}, {5}}}, {4, 6, -1, 2}));
    nets.push_back(MakeNet(1, 3, {{gkAnd, {}, {1}}, {gkOr, {0, 1}, {2}}}, {2}));
    nets.push_back(MakeNet(4, 6, {{gkAnd, {0, 1, 2, 3}, {4}}, {gkXor, {4, 0}, {5}}}, {5, 4}));
    RandomNets random(34);
    for (int n = 0; n < 60; ++n) {
        std::unique_ptr<TNet> net = random.MakeFlowing(random.Pick(1, 400), n % 4 == 1);
        if (SettlesInOnePass(*net)) nets.push_back(std::move(net));
    }
    std::mt19937_64 bits(7);
    for (size_t n = 0; n < nets.size(); ++n) {
        TNet& net = *nets[n];
        for (size_t threads : {1, 2, 3, 8}) {
            SCOPED_TRACE("net " + std::to_string(n) + " on " + std::to_string(threads) + " threads");
            std::unique_ptr<OnePassNet> engine = OnePassNet::Make(net, 1, {}, threads);
            ASSERT_TRUE(engine);
            ExpectSameAsReference(net, *engine, bits);
            size_t most = engine->Batches();
            ASSERT_GE(most, 1u);
            ASSERT_LE(most, OnePassNet::kMostBatches);
            // A full run, a part of one, a single batch, and a full run again on the same slots.
            for (size_t count : {most, (most + 1) / 2, size_t{1}, most}) {
                std::vector<std::vector<uint64_t>> words;
                std::vector<const uint64_t*> batches;
                for (size_t b = 0; b < count; ++b) words.push_back(RandomWords(net, bits));
                for (const auto& batch : words) batches.push_back(batch.data());
                engine->Run(batches.data(), count);
                for (size_t b = 0; b < count; ++b) ExpectResultsOfReference(net, *engine, words[b], b);
            }
        }
    }
    // A long chain keeps few wires alive at once: all the batches fit in the lanes of one. A gate
    // of no inputs driving a wire keeps the walk of the gate list, one batch a run.
    std::vector<GateWiring> chain;
    for (int32_t g = 0; g < 300; ++g) chain.push_back({g % 2 ? gkNot : gkXor, {g, g + 1}, {g + 2}});
    auto longChain = MakeNet(2, 302, chain, {301});
    std::unique_ptr<OnePassNet> engine = OnePassNet::Make(*longChain, 1);
    ExpectSameAsReference(*longChain, *engine, bits);
    EXPECT_EQ(engine->Batches(), OnePassNet::kMostBatches);
    engine = OnePassNet::Make(*nets[2], 1);
    ExpectSameAsReference(*nets[2], *engine, bits);
    EXPECT_EQ(engine->Batches(), 1u);
}

}  // namespace
