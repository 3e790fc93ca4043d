// Random nets for the tests that hold an engine against the reference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "sim/net.h"

// Random nets, weird ones included: feedback, several drivers of one wire, gates that write primary
// inputs or their own inputs, outputs that never settle or name no wire, sub-nets whose gates do not
// match them.
class RandomNets {
public:
    explicit RandomNets(uint32_t seed) : random_(seed) {}

    std::unique_ptr<TNet> Make(int depth) {
        auto net = std::make_unique<TNet>();
        net->InputCount = Pick(0, 5);
        auto wires = net->InputCount + Pick(0, 12);
        net->WireCount = wires;
        net->Values.assign(static_cast<size_t>(wires), 0);
        int gates = Pick(0, 14);
        for (int g = 0; g < gates; ++g) {
            bool sub = depth > 0 && Pick(0, 5) == 0;
            auto kind = sub ? gkSubNet : static_cast<TGateKind>(Pick(0, 3));
            TGate& gate = net->AddGate(kind);
            if (sub) gate.SubNet = Make(depth - 1);
            int inputs = Pick(0, 4), outputs = Pick(0, 3);
            for (int i = 0; i < inputs && wires > 0; ++i) net->AddGateInput(Wire(*net, g));
            for (int i = 0; i < outputs && wires > 0; ++i) net->AddGateOutput(Wire(*net, g));
        }
        int outputs = Pick(0, 5);
        for (int j = 0; j < outputs; ++j) net->AddOutput(wires > 0 && Pick(0, 9) > 0 ? Pick(0, wires - 1) : -1);
        return net;
    }

    // A net in signal-flow order or its reverse, wide enough to need many registers and passes.
    std::unique_ptr<TNet> MakeLayered(bool reversed) {
        auto net = std::make_unique<TNet>();
        net->InputCount = Pick(1, 12);
        int gates = Pick(20, 400);
        int wires = net->InputCount + gates;
        net->WireCount = wires;
        net->Values.assign(static_cast<size_t>(wires), 0);
        for (int n = 0; n < gates; ++n) {
            int g = reversed ? gates - 1 - n : n;
            int out = net->InputCount + g;
            net->AddGate(static_cast<TGateKind>(Pick(0, 3)));
            int inputs = Pick(1, 3);
            for (int i = 0; i < inputs; ++i) net->AddGateInput(Pick(0, out - 1));
            net->AddGateOutput(out);
        }
        for (int j = 0; j < 8; ++j) net->AddOutput(Pick(0, wires - 1));
        return net;
    }

    // A net that settles in one pass, with what a shared-out build must get right: chains of nots,
    // gates of one input, inputs that repeat, gates of many inputs, gates that drive nothing or
    // have outputs beside the one they write, and net outputs that are inputs or undriven wires.
    // With constants, and gates without inputs that make them.
    std::unique_ptr<TNet> MakeFlowing(int gates, bool constants) {
        auto net = std::make_unique<TNet>();
        net->InputCount = Pick(1, 12);
        int spare = Pick(0, 3), wires = net->InputCount + gates + spare;
        net->WireCount = wires;
        net->Values.assign(static_cast<size_t>(wires), 0);
        std::vector<int32_t> driven;
        for (int32_t w = 0; w < net->InputCount; ++w) driven.push_back(w);
        // Mostly the wire just driven, so that chains of nots form; sometimes any driven wire.
        auto earlier = [&] {
            if (Pick(0, 2) > 0) return driven.back();
            return driven[static_cast<size_t>(Pick(0, static_cast<int>(driven.size()) - 1))];
        };
        for (int g = 0; g < gates; ++g) {
            auto kind = static_cast<TGateKind>(Pick(0, 3));
            net->AddGate(kind);
            int inputs = kind == gkNot ? 1 : constants && Pick(0, 30) == 0 ? 0 : Pick(1, 4);
            if (kind == gkNot && Pick(0, 40) == 0) continue;  // no input, and nothing to drive
            for (int i = 0; i < inputs; ++i) {
                bool repeat = i > 0 && Pick(0, 5) == 0;
                net->AddGateInput(repeat ? net->GateInputs.back() : earlier());
            }
            if (Pick(0, 30) == 0) continue;  // drives nothing
            int32_t out = net->InputCount + g;
            net->AddGateOutput(out);
            if (spare > 0 && Pick(0, 20) == 0) net->AddGateOutput(net->InputCount + gates + Pick(0, spare - 1));
            driven.push_back(out);
        }
        for (int j = 0; j < 8; ++j) net->AddOutput(Pick(0, 12) == 0 ? -1 : Pick(0, wires - 1));
        return net;
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    // Mostly wires near the gate's own position, so that chains form; sometimes any wire.
    int32_t Wire(const TNet& net, int g) {
        auto wires = static_cast<int>(net.Values.size());
        if (Pick(0, 3) == 0) return Pick(0, wires - 1);
        return std::min(wires - 1, std::max(0, net.InputCount + g - 2 + Pick(0, 3)));
    }

    std::mt19937 random_;
};
