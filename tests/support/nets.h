// Small descriptions that several tests load.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/net.h"

// Outputs sum and carry of inputs a and b.
inline constexpr const char* kHalfAdder =
    "<net>\n<input id='a'>\n<input id='b'>\n"
    "<gate type='xor'>\n<input id='a'>\n<input id='b'>\n<output id='s'>\n</gate>\n"
    "<gate type='and'>\n<input id='a'>\n<input id='b'>\n<output id='c'>\n</gate>\n"
    "<output id='s'>\n<output id='c'>\n</net>\n";

// A full adder of inputs x, y and c with an output that never settles (a not gate feeding itself)
// and one that names no driven wire, so that result lines hold 0, 1 and 2.
inline constexpr const char* kFullAdderOfThreeValues =
    "<net>\n<input id='x'>\n<input id='y'>\n<input id='c'>\n"
    "<gate type='xor'>\n<input id='x'>\n<input id='y'>\n<output id='p'>\n</gate>\n"
    "<gate type='xor'>\n<input id='p'>\n<input id='c'>\n<output id='s'>\n</gate>\n"
    "<gate type='and'>\n<input id='x'>\n<input id='y'>\n<output id='g'>\n</gate>\n"
    "<gate type='and'>\n<input id='p'>\n<input id='c'>\n<output id='t'>\n</gate>\n"
    "<gate type='or'>\n<input id='g'>\n<input id='t'>\n<output id='co'>\n</gate>\n"
    "<gate type='not'>\n<input id='loop'>\n<output id='loop'>\n</gate>\n"
    "<output id='s'>\n<output id='co'>\n<output id='loop'>\n<output id='nothing'>\n</net>\n";

struct GateWiring {
    TGateKind kind;
    std::vector<int32_t> inputs;
    std::vector<int32_t> outputs;
};

// Wires are numbered by the caller; every wire is reset by each evaluation. A sub-network gate gets
// a net that passes its one input through.
inline std::unique_ptr<TNet> MakeNet(int32_t inputCount, int32_t wireCount, const std::vector<GateWiring>& gates,
                                     const std::vector<int32_t>& outputs) {
    auto net = std::make_unique<TNet>();
    net->InputCount = inputCount;
    net->WireCount = wireCount;
    net->Values.assign(static_cast<size_t>(wireCount), 0);
    for (const GateWiring& wiring : gates) {
        TGate& gate = net->AddGate(wiring.kind);
        if (wiring.kind == gkSubNet) gate.SubNet = MakeNet(1, 1, {}, {0});
        for (int32_t wire : wiring.inputs) net->AddGateInput(wire);
        for (int32_t wire : wiring.outputs) net->AddGateOutput(wire);
    }
    for (int32_t wire : outputs) net->AddOutput(wire);
    return net;
}
