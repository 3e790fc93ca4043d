// Gates listed by wire in one array with offsets: for each wire, the gates that read it, or that
// drive it, once per pin and in list order. The knownness pass schedules gates by it, and the
// tools that explain a net walk it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/net.h"

struct GatesByWire {
    std::vector<uint32_t> start;  // wire w's gates are gates[start[w]] to gates[start[w + 1] - 1]
    std::vector<uint32_t> gates;
    const uint32_t* begin(size_t wire) const { return gates.data() + start[wire]; }
    const uint32_t* end(size_t wire) const { return gates.data() + start[wire + 1]; }
};

// pinsOf(gate, add) calls add(wire) for every pin of the gate that the index lists it by.
template <typename PinsOf>
GatesByWire IndexGatesByWire(const TNet& net, PinsOf pinsOf) {
    GatesByWire index;
    // Counted two slots up, so that filling moves each start one slot down to where it belongs.
    index.start.assign(net.Values.size() + 2, 0);
    for (const TGate& gate : net.Gates) pinsOf(gate, [&](int32_t wire) { ++index.start[static_cast<size_t>(wire) + 2]; });
    for (size_t w = 2; w < index.start.size(); ++w) index.start[w] += index.start[w - 1];
    index.gates.resize(index.start.back());
    for (uint32_t g = 0; g < net.Gates.size(); ++g)
        pinsOf(net.Gates[g], [&](int32_t wire) { index.gates[index.start[static_cast<size_t>(wire) + 1]++] = g; });
    index.start.pop_back();
    return index;
}

// The gates that read each wire, once per input pin.
inline GatesByWire GateReaders(const TNet& net) {
    return IndexGatesByWire(net, [](const TGate& gate, auto add) {
        for (int32_t i = 0; i < gate.InputCount; ++i) add(gate.Input(i));
    });
}

// The gates that drive each wire through their first outputsOf(gate) output pins.
template <typename OutputsOf>
GatesByWire GateDrivers(const TNet& net, OutputsOf outputsOf) {
    return IndexGatesByWire(net, [&](const TGate& gate, auto add) {
        int32_t driven = outputsOf(gate);
        for (int32_t i = 0; i < driven; ++i) add(gate.Output(i));
    });
}
