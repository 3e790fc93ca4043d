#include "sim/compiled_net.h"
#include "sim/one_pass_net.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/random_nets.h"

namespace {

constexpr size_t kWords = CompiledNet::kWords;

// Random bits in every lane of every known input, run once, each lane compared with the reference
// for the same vector, the inputs beyond knownInputs unknown.
void ExpectSameAsReference(TNet& net, CompiledNet& program, std::mt19937_64& bits, const std::string& what) {
    auto known = static_cast<size_t>(program.KnownInputs());
    std::vector<uint64_t> words(known * kWords);
    for (uint64_t& word : words) word = bits();
    program.Run(words.data());
    if (program.RunsGeneratedCode()) {
        // Every register, not only the outputs, as the interpreted loop leaves it.
        std::unique_ptr<CompiledNet> interpreted = program.Twin();
        interpreted->UseKernel(CompiledNet::Kernel::kInterpreted);
        ASSERT_FALSE(interpreted->RunsGeneratedCode());
        interpreted->Run(words.data());
        ASSERT_EQ(program.Registers(), interpreted->Registers()) << what;
    }
    ASSERT_EQ(program.OutputCount(), net.OutputCount) << what;
    std::vector<bool> unknown(static_cast<size_t>(net.OutputCount), false);
    for (size_t j : program.UnknownOutputs()) unknown.at(j) = true;

    TDynData inputs(static_cast<size_t>(net.InputCount), ValueUnknown);
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    for (size_t lane = 0; lane < CompiledNet::kBatch; ++lane) {
        auto bit = [&](const uint64_t* lanes) { return static_cast<int32_t>((lanes[lane / 64] >> (lane % 64)) & 1); };
        for (size_t k = 0; k < known; ++k) inputs[k] = bit(&words[k * kWords]);
        EvaluateNet(net, inputs, outputs);
        for (size_t j = 0; j < outputs.size(); ++j) {
            int32_t value = bit(program.OutputWords(j));
            if (unknown[j]) {
                ASSERT_EQ(value, 0) << what << ": the words of unknown output " << j;
                value = ValueUnknown;
            }
            ASSERT_EQ(value, outputs[j]) << what << ", lane " << lane << ", output " << j;
        }
    }
}

// Built for the fastest loop there is (generated code where the machine allows), and laid out for
// the interpreted loop.
void ExpectSameAsReference(TNet& net, int32_t knownInputs, std::mt19937_64& bits, const std::string& what,
                           size_t threads = 0) {
    for (CompiledNet::Kernel kernel : {CompiledNet::Kernel::kFastest, CompiledNet::Kernel::kInterpreted}) {
        std::unique_ptr<CompiledNet> program = CompiledNet::Compile(net, knownInputs, threads, kernel);
        ASSERT_TRUE(program) << what;
        ASSERT_EQ(program->KnownInputs(), knownInputs) << what;
        ExpectSameAsReference(net, *program, bits, what + (kernel == CompiledNet::Kernel::kFastest ? "" : ", interpreted"));
    }
}

TEST(CompiledNet, AgreesWithTheReferenceOnRandomNets) {
    RandomNets random(20261215);
    std::mt19937_64 bits(1);
    for (int n = 0; n < 3000; ++n) {
        std::unique_ptr<TNet> net = random.Make(2);
        ExpectSameAsReference(*net, net->InputCount, bits, "net " + std::to_string(n));
        if (net->InputCount > 0)
            ExpectSameAsReference(*net, random.Pick(0, net->InputCount - 1), bits,
                                  "net " + std::to_string(n) + " with unknown inputs");
    }
}

TEST(CompiledNet, AgreesWithTheReferenceOnLayeredNetsInBothOrders) {
    RandomNets random(7);
    std::mt19937_64 bits(2);
    for (int n = 0; n < 60; ++n) {
        // In signal-flow order the net settles in one pass and is compiled in list order, without
        // sharing operations; reversed, it needs the passes.
        std::unique_ptr<TNet> net = random.MakeLayered(n % 2 == 1);
        EXPECT_EQ(SettlesInOnePass(*net), n % 2 == 0);
        ExpectSameAsReference(*net, net->InputCount, bits, "layered net " + std::to_string(n));
        ExpectSameAsReference(*net, random.Pick(0, net->InputCount - 1), bits,
                              "layered net " + std::to_string(n) + " with unknown inputs");
    }
}

TEST(CompiledNet, AgreesWithTheReferenceWhenTheBuildIsSharedOut) {
    RandomNets random(17);
    std::mt19937_64 bits(4);
    for (int n = 0; n < 400; ++n) {
        std::unique_ptr<TNet> net = random.MakeFlowing(random.Pick(1, 300), n % 4 == 3);
        ASSERT_TRUE(SettlesInOnePass(*net)) << "flowing net " << n;
        size_t threads = static_cast<size_t>(random.Pick(2, 5));
        ExpectSameAsReference(*net, net->InputCount, bits, "flowing net " + std::to_string(n), threads);
        ExpectSameAsReference(*net, random.Pick(0, net->InputCount - 1), bits,
                              "flowing net " + std::to_string(n) + " with unknown inputs", threads);
    }
    // Large enough to be shared out over the processors there are, in many chunks.
    std::unique_ptr<TNet> net = random.MakeFlowing(100000, false);
    ExpectSameAsReference(*net, net->InputCount, bits, "a net of 100,000 gates");
}

TEST(CompiledNet, WideNetsRunAgainWithNewInputs) {
    // More than 64 inputs and outputs, and one program run on several batches in a row.
    RandomNets random(11);
    std::mt19937_64 bits(3);
    auto net = std::make_unique<TNet>();
    net->InputCount = 150;
    int gates = 300, wires = net->InputCount + gates;
    net->WireCount = wires;
    net->Values.assign(static_cast<size_t>(wires), 0);
    for (int g = 0; g < gates; ++g) {
        net->AddGate(static_cast<TGateKind>(random.Pick(0, 3)));
        for (int i = random.Pick(1, 3); i > 0; --i) net->AddGateInput(random.Pick(0, net->InputCount + g - 1));
        net->AddGateOutput(net->InputCount + g);
    }
    for (int j = 0; j < 133; ++j) net->AddOutput(j % 7 == 0 ? -1 : random.Pick(0, wires - 1));
    std::unique_ptr<CompiledNet> program = CompiledNet::Compile(*net, net->InputCount);
    ASSERT_TRUE(program);
    for (int batch = 0; batch < 3; ++batch)
        ExpectSameAsReference(*net, *program, bits, "batch " + std::to_string(batch));
}

TEST(CompiledNet, DropsRepeatedAndDeadWork) {
    // A chain of 2,000 not gates listed against the signal flow takes 2,000 passes; the program is the
    // one surviving operation (an even number of negations is the input itself).
    auto net = std::make_unique<TNet>();
    const int chain = 2000;
    net->InputCount = 1;
    net->WireCount = chain + 1;
    net->Values.assign(chain + 1, 0);
    for (int g = chain; g >= 1; --g) {
        net->AddGate(gkNot);
        net->AddGateInput(g - 1);
        net->AddGateOutput(g);
    }
    net->AddOutput(chain);
    net->AddOutput(chain - 1);
    std::unique_ptr<CompiledNet> program = CompiledNet::Compile(*net, 1);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->OperationCount(), 2u);  // the input and one not
    const uint64_t input[kWords] = {0x0123456789ABCDEFull, 0, ~uint64_t{0}, 0xF0F0F0F00F0F0F0Full};
    program->Run(input);
    for (size_t w = 0; w < kWords; ++w) {
        EXPECT_EQ(program->OutputWords(0)[w], input[w]);
        EXPECT_EQ(program->OutputWords(1)[w], ~input[w]);
    }
}

// The comparisons above hold the generated code against the interpreted loop only where it runs:
// it must, on a processor that has the instructions it is made of.
TEST(CompiledNet, RunsGeneratedCodeWhereTheProcessorHasAvx2) {
    RandomNets random(5);
    std::unique_ptr<TNet> net = random.MakeFlowing(200, false);
    std::unique_ptr<CompiledNet> program = CompiledNet::Compile(*net, net->InputCount);
    ASSERT_TRUE(program);
    bool expected = false;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    const char* setting = std::getenv("GATESIM_GENERATED_CODE");
    expected = __builtin_cpu_supports("avx2") && !(setting && std::string(setting) == "off");
#endif
    EXPECT_EQ(program->RunsGeneratedCode(), expected);
    program->UseKernel(CompiledNet::Kernel::kInterpreted);
    EXPECT_FALSE(program->RunsGeneratedCode());
    EXPECT_FALSE(CompiledNet::Compile(*net, net->InputCount, 0, CompiledNet::Kernel::kInterpreted)->RunsGeneratedCode());
}

TEST(CompiledNet, RefusesNetsThatKeepValuesBetweenEvaluations) {
    RandomNets random(3);
    std::unique_ptr<TNet> net = random.Make(0);
    net->Values.push_back(0);  // a wire above WireCount
    EXPECT_FALSE(CompiledNet::Compile(*net, net->InputCount));
}

}  // namespace
