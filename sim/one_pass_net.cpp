#include "sim/one_pass_net.h"

#include <cstring>

namespace {

constexpr uint64_t kZeroWords[OnePassNet::kWords] = {};

}  // namespace

bool SettlesInOnePass(const TNet& net) {
    if (!ResetsAllWires(net)) return false;
    // Known: a primary input, or written earlier in the pass. A wire read before a gate writes it,
    // or written twice, would read otherwise in a second pass.
    enum : uint8_t { kUnknown, kKnown, kRead };
    std::vector<uint8_t> state(net.Values.size(), kUnknown);
    for (int32_t w = 0; w < net.InputCount; ++w) state[static_cast<size_t>(w)] = kRead;
    for (const TGate& gate : net.Gates) {
        if (gate.Kind == gkSubNet) return false;
        for (int32_t i = 0; i < gate.InputCount; ++i) {
            uint8_t& input = state[static_cast<size_t>(gate.Input(i))];
            if (input == kUnknown) return false;
            input = kRead;
        }
        if (!gate.DrivesOutput()) continue;
        uint8_t& output = state[static_cast<size_t>(gate.Output(0))];
        if (output != kUnknown) return false;
        output = kKnown;
    }
    return true;
}

std::unique_ptr<OnePassNet> OnePassNet::Make(const TNet& net) {
    if (!SettlesInOnePass(net)) return nullptr;
    return std::unique_ptr<OnePassNet>(new OnePassNet(net));
}

OnePassNet::OnePassNet(const TNet& net) : net_(net), lanes_(net.Values.size() * kWords, 0) {
    std::vector<bool> driven(net.Values.size());
    for (int32_t w = 0; w < net.InputCount; ++w) driven[static_cast<size_t>(w)] = true;
    for (const TGate& gate : net.Gates)
        if (gate.DrivesOutput()) driven[static_cast<size_t>(gate.Output(0))] = true;
    for (int32_t j = 0; j < net.OutputCount; ++j) {
        int32_t wire = net.Outputs[static_cast<size_t>(j)];
        if (wire < 0 || !driven[static_cast<size_t>(wire)]) {
            unknownOutputs_.push_back(static_cast<size_t>(j));
            outputWords_.push_back(kZeroWords);
        } else {
            outputWords_.push_back(lanes_.data() + static_cast<size_t>(wire) * kWords);
        }
    }
}

void OnePassNet::Run(const uint64_t* inputs) {
    uint64_t* lanes = lanes_.data();
    // A net without inputs is given no words at all.
    if (net_.InputCount > 0)
        std::memcpy(lanes, inputs, static_cast<size_t>(net_.InputCount) * kWords * sizeof(uint64_t));
    const int32_t* gateInputs = net_.GateInputs.data();
    const int32_t* gateOutputs = net_.GateOutputs.data();
    for (const TGate& gate : net_.Gates) {
        if (!gate.DrivesOutput()) continue;
        uint64_t* out = lanes + static_cast<size_t>(gateOutputs[gate.FirstOutput]) * kWords;
        const int32_t* in = gateInputs + gate.FirstInput;
        uint64_t acc[kWords];
        // An and or or gate without inputs is a constant; so is an xor gate, 0.
        uint64_t start = gate.Kind == gkAnd ? ~uint64_t{0} : 0;
        for (size_t w = 0; w < kWords; ++w) acc[w] = start;
        for (int32_t i = 0; i < gate.InputCount; ++i) {
            const uint64_t* value = lanes + static_cast<size_t>(in[i]) * kWords;
            switch (gate.Kind) {
                case gkAnd: for (size_t w = 0; w < kWords; ++w) acc[w] &= value[w]; break;
                case gkOr: for (size_t w = 0; w < kWords; ++w) acc[w] |= value[w]; break;
                case gkXor: for (size_t w = 0; w < kWords; ++w) acc[w] ^= value[w]; break;
                case gkNot: for (size_t w = 0; w < kWords; ++w) acc[w] = ~value[w]; i = gate.InputCount; break;
                case gkSubNet: break;
            }
        }
        std::memcpy(out, acc, sizeof acc);
    }
}
