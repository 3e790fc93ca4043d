/*
 * Checks the batched handling of input lines against slower, plainer answers. Packed bits are
 * compared with the characters they came from, and with a second packing fed the same lines as
 * bits. Whole batches run on a compiled random net must give the text that RunVector gives line by
 * line. Each random generator has a fixed seed, so a failing case comes back on the next run.
 */
#include "app/lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/run_vector.h"

namespace {

constexpr size_t kWords = CompiledNet::kWords;

TEST(PackedLines, PutsCharacterKOfLineIAtBitIOfInputK) {
    // Widths on both sides of the narrow chunk and of 64; counts that fill no word, one, and the
    // batch. The same packing is used again, so what an earlier batch left must not show. The lines
    // given as bits pack the same.
    std::mt19937 random(5);
    // Three of the seven characters are 0, and each of the others must pack as 1. The draw is
    // modulo 7, so the string's closing NUL is never picked.
    const char kChars[] = "0001x2 ";
    PackedLines packed, asBits;
    for (size_t width : {0u, 1u, 11u, 12u, 13u, 63u, 64u, 65u, 150u})
        for (size_t count : {256u, 1u, 63u, 64u, 65u, 200u}) {
            SCOPED_TRACE(std::to_string(width) + " inputs, " + std::to_string(count) + " lines");
            std::vector<std::string> lines;
            for (size_t i = 0; i < count; ++i) {
                std::string line;
                // The bound is drawn anew on each turn but is never below width, so a line ends up
                // with width to width + 2 characters; the extra ones must not show.
                for (size_t k = 0; k < width + random() % 3; ++k) line += kChars[random() % 7];
                lines.push_back(line);
            }
            packed.Clear(width);
            for (const std::string& line : lines) {
                EXPECT_FALSE(packed.Full());
                packed.Add(line);
            }
            packed.Finish();
            EXPECT_EQ(packed.Count(), count);
            EXPECT_EQ(packed.Full(), count == CompiledNet::kBatch);
            for (size_t i = 0; i < count; ++i)
                for (size_t k = 0; k < width; ++k) {
                    uint64_t bit = (packed.Words()[k * kWords + i / 64] >> (i % 64)) & 1;
                    ASSERT_EQ(bit, lines[i][k] != '0' ? 1u : 0u) << "line " << i << ", input " << k;
                }
            asBits.Clear(width);
            for (const std::string& line : lines) {
                // One word more than the inputs need, so that even width 0 has a word to point to.
                std::vector<uint64_t> ones((width + 63) / 64 + 1, 0);
                for (size_t k = 0; k < width; ++k) ones[k / 64] |= uint64_t{line[k] != '0'} << (k % 64);
                asBits.AddBits(ones.data());
            }
            asBits.Finish();
            EXPECT_EQ(asBits.Count(), count);
            // Compares whole words, so the bits past the last line, which the loop above does not
            // read, must agree too.
            EXPECT_TRUE(std::equal(asBits.Words(), asBits.Words() + width * kWords, packed.Words()));
        }
}

// A net in signal-flow order whose outputs are spread over its wires, some naming no wire.
std::unique_ptr<TNet> LayeredNet(int inputs, int outputs, std::mt19937& random) {
    // Draws from 0 to high, both included. high must not be -1, which would make the divisor 0, so
    // LayeredNet needs at least one input.
    auto pick = [&](int high) { return static_cast<int>(random() % static_cast<unsigned>(high + 1)); };
    auto net = std::make_unique<TNet>();
    net->InputCount = inputs;
    int gates = 2 * inputs + 20, wires = inputs + gates;
    net->WireCount = wires;
    net->Values.assign(static_cast<size_t>(wires), 0);
    for (int g = 0; g < gates; ++g) {
        net->AddGate(static_cast<TGateKind>(pick(3)));
        // One to three inputs, each from a wire below the gate's own output: with 3 inputs, gate 0
        // reads wires 0 to 2 and drives wire 3.
        for (int i = 1 + pick(2); i > 0; --i) net->AddGateInput(pick(inputs + g - 1));
        net->AddGateOutput(inputs + g);
    }
    // Outputs 3, 10, 17 and so on name no wire.
    for (int j = 0; j < outputs; ++j) net->AddOutput(j % 7 == 3 ? -1 : pick(wires - 1));
    return net;
}

TEST(LineBatches, GiveTheReferenceLinesForEveryWidthAndPartialBatches) {
    std::mt19937 random(11);
    struct Shape {
        int inputs, outputs;
    };
    for (Shape shape : {Shape{1, 1}, Shape{3, 11}, Shape{12, 12}, Shape{20, 13}, Shape{64, 64}, Shape{65, 65},
                        Shape{150, 133}, Shape{5, 200}}) {
        SCOPED_TRACE(std::to_string(shape.inputs) + " inputs, " + std::to_string(shape.outputs) + " outputs");
        std::unique_ptr<TNet> net = LayeredNet(shape.inputs, shape.outputs, random);
        std::unique_ptr<CompiledNet> program = CompiledNet::Compile(*net, net->InputCount);
        ASSERT_TRUE(program);
        LineBatches batches(*program);
        for (size_t count : {1u, 63u, 64u, 65u, 200u, 256u}) {
            std::vector<std::string> lines;
            for (size_t i = 0; i < count; ++i) {
                std::string line;
                for (int k = 0; k < shape.inputs; ++k) line += random() % 2 ? '1' : '0';
                lines.push_back(line + "x");  // characters beyond the inputs are ignored
            }
            std::vector<std::string_view> views(lines.begin(), lines.end());
            // The text already there must survive, which shows that Evaluate appends.
            std::string results = "before\r\n", expected = results;
            batches.Evaluate(views.data(), views.size(), results);
            // The reference gets the line without its trailing x, so it sees exactly the net's
            // inputs.
            for (const std::string& line : lines) expected += RunVector(*net, line.substr(0, line.size() - 1)) + "\r\n";
            ASSERT_EQ(results, expected) << count << " lines";
        }
    }
}

}  // namespace
