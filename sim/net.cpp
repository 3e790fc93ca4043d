/*
 * Copies nets and settles them by evaluating the gates in list order, pass after pass, over wires
 * that hold 0, 1 or 2 for unknown. EvaluateNet loads the inputs, then the gates act on the net's
 * shared Values, so a gate sees what earlier gates wrote in the same pass. A sub-network gate
 * calls EvaluateNet again on its own net. Wire lists grow only at their end, so a gate must get
 * its wires before the next gate is added.
 */
#include "sim/net.h"

#include <cassert>

std::unique_ptr<TNet> TNet::Clone() const {
    auto copy = std::make_unique<TNet>();
    copy->Values = Values;
    copy->InputCount = InputCount;
    copy->OutputCount = OutputCount;
    copy->Outputs = Outputs;
    copy->WireCount = WireCount;
    copy->GateInputs = GateInputs;
    copy->GateOutputs = GateOutputs;
    copy->Gates.reserve(Gates.size());
    for (const TGate& gate : Gates) {
        TGate& g = copy->Gates.emplace_back();
        g.Kind = gate.Kind;
        // The copy's gates must point at the copy: wires and values are reached through Owner, so
        // the source's pointer would make them read and write the source net.
        g.Owner = copy.get();
        g.InputCount = gate.InputCount;
        g.OutputCount = gate.OutputCount;
        g.FirstInput = gate.FirstInput;
        g.FirstOutput = gate.FirstOutput;
        if (gate.SubNet) g.SubNet = gate.SubNet->Clone();
    }
    return copy;
}

// Only the last gate takes wires, so each gate's wires stay contiguous.
void TNet::AddGateInput(int32_t wire) {
    GateInputs.push_back(wire);
    ++Gates.back().InputCount;
}

void TNet::AddGateOutput(int32_t wire) {
    GateOutputs.push_back(wire);
    ++Gates.back().OutputCount;
}

void TNet::AddOutput(int32_t wire) {
    Outputs.push_back(wire);
    ++OutputCount;
}

bool TGate::Ready() const {
    for (int32_t i = 0; i < InputCount; ++i)
        if (Owner->Values[static_cast<size_t>(Input(i))] == ValueUnknown) return false;
    return true;
}

void TGate::Evaluate(PassWatcher* watcher) {
    std::vector<TWireValue>& values = Owner->Values;
    auto value = [&](int32_t wire) -> TWireValue& { return values[static_cast<size_t>(wire)]; };

    if (!Ready()) return;

    switch (Kind) {
        case gkNot:
            // A not gate without an input or an output has nothing to negate or drive.
            if (InputCount > 0 && OutputCount > 0) value(Output(0)) = 1 - value(Input(0));
            break;
        case gkAnd:
            if (OutputCount == 0) break;
            // The output is written before the scan: an input that is also the output reads 1.
            value(Output(0)) = 1;
            for (int32_t i = 0; i < InputCount; ++i)
                if (value(Input(i)) == 0) {
                    value(Output(0)) = 0;
                    break;
                }
            break;
        case gkOr:
            if (OutputCount == 0) break;
            value(Output(0)) = 0;
            for (int32_t i = 0; i < InputCount; ++i)
                if (value(Input(i)) == 1) {
                    value(Output(0)) = 1;
                    break;
                }
            break;
        case gkXor: {
            if (OutputCount == 0) break;
            // Gathered apart from the output, so that an input that is also the output is read
            // with its old value: inputs 1, 1, 1 give 1 ^ 1 ^ 1 = 1.
            TWireValue parity = 0;
            for (int32_t i = 0; i < InputCount; ++i) parity ^= value(Input(i));
            value(Output(0)) = parity;
            break;
        }
        case gkSubNet: {
            assert(SubNet);
            TDynData inputs(static_cast<size_t>(InputCount));
            for (int32_t i = 0; i < InputCount; ++i) inputs[static_cast<size_t>(i)] = value(Input(i));
            // EvaluateNet fills no more than the sub-net's own outputs: a gate with 3 outputs on a
            // sub-net with 2 drives its third with 0, not unknown.
            TDynData outputs(static_cast<size_t>(OutputCount), 0);
            EvaluateNet(*SubNet, inputs, outputs, watcher ? watcher->SubNetwork(*this) : nullptr);
            // An output the sub-net could not settle comes back as 2, so this can turn a known
            // wire unknown again.
            for (int32_t i = 0; i < OutputCount; ++i) value(Output(i)) = outputs[static_cast<size_t>(i)];
            break;
        }
    }
}

bool AllOutputsKnown(const TNet& net) {
    for (int32_t j = 0; j < net.OutputCount; ++j)
        if (net.OutputValue(j) == ValueUnknown) return false;
    return true;
}

namespace {

std::vector<bool> UnknownWires(const TNet& net) {
    std::vector<bool> unknown(net.Values.size());
    for (size_t w = 0; w < net.Values.size(); ++w) unknown[w] = net.Values[w] == ValueUnknown;
    return unknown;
}

}  // namespace

size_t EvaluateNet(TNet& net, const TDynData& inputs, TDynData& outputs) {
    return EvaluateNet(net, inputs, outputs, nullptr);
}

size_t EvaluateNet(TNet& net, const TDynData& inputs, TDynData& outputs, PassWatcher* watcher) {
    for (int32_t w = 0; w < net.WireCount; ++w) {
        bool given = w < net.InputCount && static_cast<size_t>(w) < inputs.size();
        net.Values[static_cast<size_t>(w)] = given ? inputs[static_cast<size_t>(w)] : ValueUnknown;
    }

    // A net that cannot settle must not loop for ever: a pass that turns no unknown wire known
    // (and no known one unknown) would be followed by identical passes.
    size_t passLimit = net.Values.size() + 1;
    // Two not gates in a chain, wire 0 to 1 to 2, take 1 pass when listed in that order and 2 when
    // the second is listed first.
    size_t pass = 0;
    bool stuck = false;
    if (watcher) watcher->Started(net);
    // Checked before the first pass too: a net without outputs, or whose outputs are all given
    // inputs, makes 0 passes.
    while (pass < passLimit && !AllOutputsKnown(net)) {
        ++pass;
        std::vector<bool> unknownBefore = UnknownWires(net);
        if (watcher) {
            for (size_t g = 0; g < net.Gates.size(); ++g) {
                if (net.Gates[g].Ready()) watcher->GateActs(g);
                net.Gates[g].Evaluate(watcher);
            }
            watcher->PassEnded(net);
        } else {
            for (TGate& gate : net.Gates) gate.Evaluate();
        }
        // Compares which wires are unknown, not what the known ones hold: a pass that only turns a
        // 0 into a 1 ends the loop as well.
        if (UnknownWires(net) == unknownBefore) {
            stuck = true;
            break;
        }
    }
    if (watcher)
        watcher->Ended(AllOutputsKnown(net) ? SettleEnd::OutputsKnown
                       : stuck              ? SettleEnd::NoProgress
                                            : SettleEnd::PassLimit);

    size_t count = std::min(outputs.size(), static_cast<size_t>(net.OutputCount));
    for (size_t j = 0; j < count; ++j) outputs[j] = net.OutputValue(static_cast<int32_t>(j));
    return pass;
}

// Wires at or above WireCount are the ones EvaluateNet does not reset, so one such wire at any
// depth gives false.
bool ResetsAllWires(const TNet& net) {
    if (static_cast<size_t>(net.WireCount) != net.Values.size()) return false;
    for (const TGate& gate : net.Gates)
        if (gate.SubNet && !ResetsAllWires(*gate.SubNet)) return false;
    return true;
}
