// Nets, gates and the three-valued settling simulation.
// EvaluateNet is the plain reference: passes in list order until every output is known.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// 0 false, 1 true, 2 not yet known.
using TWireValue = int32_t;
constexpr TWireValue ValueUnknown = 2;

// Input and output vectors; elements that come into being are 0.
using TDynData = std::vector<int32_t>;

enum TGateKind : uint8_t { gkNot = 0, gkAnd = 1, gkOr = 2, gkXor = 3, gkSubNet = 4 };

// A kind as the tools name it: a primitive by the type its gate line gives, "sub-network" else.
constexpr const char* GateKindName(TGateKind kind) {
    switch (kind) {
        case gkAnd: return "and";
        case gkOr: return "or";
        case gkXor: return "xor";
        case gkNot: return "not";
        case gkSubNet: break;
    }
    return "sub-network";
}

class TNet;
class PassWatcher;

class TGate {
public:
    // A fresh gate is a not gate until the loader sets its kind.
    TGateKind Kind = gkNot;
    TNet* Owner = nullptr;
    int32_t InputCount = 0;
    int32_t OutputCount = 0;
    // The gate's wires live in its owner's GateInputs and GateOutputs, from these offsets on.
    uint32_t FirstInput = 0;
    uint32_t FirstOutput = 0;
    // Only for gkSubNet; held by this gate alone.
    std::unique_ptr<TNet> SubNet;

    int32_t Input(int32_t i) const;
    int32_t Output(int32_t i) const;
    // For and, or, xor and not: whether acting writes output 0. A gate without an output drives
    // nothing, and a not gate without an input never acts.
    bool DrivesOutput() const { return OutputCount > 0 && (Kind != gkNot || InputCount > 0); }

    // Whether the gate acts when evaluated now: none of its input wires is unknown.
    bool Ready() const;

    // Evaluates the gate once against its owner's Values; a sub-network's evaluation is told to the
    // watcher that watcher gives for it, if any.
    void Evaluate(PassWatcher* watcher = nullptr);
};

class TNet {
public:
    // One slot per wire name the loader saw; wires below WireCount are reset by every evaluation,
    // the rest keep whatever they last held.
    std::vector<TWireValue> Values;
    std::vector<TGate> Gates;
    int32_t InputCount = 0;
    int32_t OutputCount = 0;
    // Output j is wire Outputs[j]; -1 for a name that matched no wire, which reads as unknown.
    std::vector<int32_t> Outputs;
    int32_t WireCount = 0;
    std::vector<int32_t> GateInputs;
    std::vector<int32_t> GateOutputs;

    TNet() = default;
    TNet(const TNet&) = delete;
    TNet& operator=(const TNet&) = delete;

    // A fresh copy with sub-nets of its own, as if the same file had been loaded again.
    std::unique_ptr<TNet> Clone() const;

    TGate& AddGate(TGateKind kind);
    void AddGateInput(int32_t wire);
    void AddGateOutput(int32_t wire);
    void AddOutput(int32_t wire);

    // The value an output slot reads: unknown for a slot that names no wire.
    TWireValue OutputValue(int32_t j) const {
        int32_t wire = Outputs[static_cast<size_t>(j)];
        return wire < 0 ? ValueUnknown : Values[static_cast<size_t>(wire)];
    }
};

// In the header, so that the loader takes it into its loop.
inline TGate& TNet::AddGate(TGateKind kind) {
    TGate& gate = Gates.emplace_back();
    gate.Kind = kind;
    gate.Owner = this;
    gate.FirstInput = static_cast<uint32_t>(GateInputs.size());
    gate.FirstOutput = static_cast<uint32_t>(GateOutputs.size());
    return gate;
}

inline int32_t TGate::Input(int32_t i) const { return Owner->GateInputs[FirstInput + static_cast<uint32_t>(i)]; }
inline int32_t TGate::Output(int32_t i) const { return Owner->GateOutputs[FirstOutput + static_cast<uint32_t>(i)]; }

// In a walk down a large net's gate list most reads of an input's value miss the caches: the walks
// fetch the first two inputs of the gate this far ahead, about a memory latency of gates.
constexpr size_t kGatesFetchedAhead = 16;
template <typename T>
void FetchInputs(const TGate& gate, const T* perWire, size_t stride) {
    for (int32_t i = 0; i < std::min(gate.InputCount, 2); ++i)
        __builtin_prefetch(perWire + static_cast<size_t>(gate.Input(i)) * stride);
}

bool AllOutputsKnown(const TNet& net);

// Sets the net's wires from inputs (2 for inputs the vector lacks), settles it and writes as many
// outputs as the output vector holds. Passes stop when every output is known, after a pass that left
// the set of unknown wires as it found it, or after Values.size() + 1 passes. Returns the passes made.
size_t EvaluateNet(TNet& net, const TDynData& inputs, TDynData& outputs);

// Why the passes of an evaluation stopped.
enum class SettleEnd { OutputsKnown, NoProgress, PassLimit };

// Told of each pass of EvaluateNet as it is made, for the tools that show the settling.
class PassWatcher {
public:
    virtual ~PassWatcher() = default;
    // The inputs are set and every other wire below WireCount is unknown.
    virtual void Started(const TNet& /*net*/) {}
    // Gate g of the net's list is ready and about to act in the current pass.
    virtual void GateActs(size_t /*gate*/) {}
    virtual void PassEnded(const TNet& /*net*/) {}
    virtual void Ended(SettleEnd /*end*/) {}
    // The watcher of the evaluation of the sub-network of gate, which acts in the current pass; null
    // leaves it unwatched.
    virtual PassWatcher* SubNetwork(const TGate& /*gate*/) { return nullptr; }
};

// EvaluateNet, telling watcher of every pass; the same loop, so the same values.
size_t EvaluateNet(TNet& net, const TDynData& inputs, TDynData& outputs, PassWatcher* watcher);

// True when every net of the hierarchy resets all its wires on each evaluation, so that no value
// persists from one evaluation to the next.
bool ResetsAllWires(const TNet& net);
