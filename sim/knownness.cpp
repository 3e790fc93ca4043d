#include "sim/knownness.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "sim/gates_by_wire.h"
#include "sim/zeroed_words.h"
#include "sim/share_out.h"

// Event-driven: a gate is looked at again only when one of its wires has changed since it was last
// looked at, since otherwise acting again would change nothing. Gates are taken in list order
// within a pass, as the pass loop takes them.

namespace {

// The state of one net's run.
struct NetRun {
    const TNet& net;
    std::vector<uint32_t> value;  // operation id per wire, kNotKnown while not known
    GatesByWire readers, drivers;
    std::vector<uint32_t> outputUses;  // how many net outputs each wire is
    size_t unknownOutputs = 0;
    // Gates to look at in this pass: those it started with, sorted, taken from a cursor, and those
    // scheduled since, in a min-heap; a net in signal-flow order never needs the heap.
    std::vector<uint32_t> now;
    size_t nowTaken = 0;
    std::vector<uint32_t> added;
    std::vector<uint32_t> next;  // gates for the next pass
    std::vector<uint8_t> queued;       // bit 1: in now, bit 2: in next
    std::vector<uint32_t> flipped;     // wires whose knownness changed during this pass
    std::vector<uint32_t> flipPass;
    std::vector<uint8_t> knownAtPassStart;
    uint32_t pass = 0;

    NetRun(const TNet& n, const std::vector<uint32_t>& inputs);

    bool PassDone() const { return nowTaken == now.size() && added.empty(); }
    // The lowest gate still to look at in this pass.
    uint32_t TakeNext() {
        if (added.empty() || (nowTaken < now.size() && now[nowTaken] < added.front())) return now[nowTaken++];
        std::pop_heap(added.begin(), added.end(), std::greater<>());
        uint32_t gate = added.back();
        added.pop_back();
        return gate;
    }

    void Schedule(uint32_t gate, uint32_t current) {
        if (gate > current) {
            if (!(queued[gate] & 1)) {
                queued[gate] |= 1;
                added.push_back(gate);
                std::push_heap(added.begin(), added.end(), std::greater<>());
            }
        } else if (!(queued[gate] & 2)) {
            queued[gate] |= 2;
            next.push_back(gate);
        }
    }

    void Write(int32_t wire, uint32_t op, uint32_t gate) {
        auto w = static_cast<size_t>(wire);
        if (value[w] == op) return;
        bool wasKnown = value[w] != kNotKnown, isKnown = op != kNotKnown;
        if (wasKnown != isKnown) {
            if (flipPass[w] != pass) {
                flipPass[w] = pass;
                knownAtPassStart[w] = wasKnown;
                flipped.push_back(static_cast<uint32_t>(w));
            }
            unknownOutputs = isKnown ? unknownOutputs - outputUses[w] : unknownOutputs + outputUses[w];
        }
        value[w] = op;
        for (const uint32_t* g = readers.begin(w); g != readers.end(w); ++g) Schedule(*g, gate);
        for (const uint32_t* g = drivers.begin(w); g != drivers.end(w); ++g)
            if (*g != gate) Schedule(*g, gate);
    }

    // Whether the pass just ended changed the set of known wires; the next pass starts if so.
    bool EndPass() {
        bool changed = false;
        for (uint32_t w : flipped) changed |= (value[w] != kNotKnown) != (knownAtPassStart[w] != 0);
        flipped.clear();
        if (!changed) return false;
        std::sort(next.begin(), next.end());
        now.swap(next);
        next.clear();
        nowTaken = 0;
        for (uint32_t g : now) queued[g] = 1;
        return true;
    }
};

NetRun::NetRun(const TNet& n, const std::vector<uint32_t>& inputs) : net(n) {
    size_t wires = net.Values.size();
    auto gateCount = static_cast<uint32_t>(net.Gates.size());
    value.assign(wires, kNotKnown);
    for (size_t w = 0; w < std::min<size_t>(static_cast<size_t>(net.InputCount), inputs.size()); ++w)
        value[w] = inputs[w];
    readers = GateReaders(net);
    // Every output pin: the gates to look at again when one of their outputs changes.
    drivers = GateDrivers(net, [](const TGate& gate) { return gate.OutputCount; });
    outputUses.assign(wires, 0);
    for (int32_t wire : net.Outputs) {
        if (wire >= 0) ++outputUses[static_cast<size_t>(wire)];
        if (wire < 0 || value[static_cast<size_t>(wire)] == kNotKnown) ++unknownOutputs;
    }
    now.resize(gateCount);
    for (uint32_t g = 0; g < gateCount; ++g) now[g] = g;
    queued.assign(gateCount, 1);
    flipPass.assign(wires, 0);
    knownAtPassStart.assign(wires, 0);
}

}  // namespace

bool KnownnessPass::Ready(const TGate& gate, const std::vector<uint32_t>& value) {
    for (int32_t i = 0; i < gate.InputCount; ++i)
        if (value[static_cast<size_t>(gate.Input(i))] == kNotKnown) return false;
    return true;
}

uint32_t KnownnessPass::Act(const TGate& gate, const std::vector<uint32_t>& value, std::vector<uint32_t>& operands) {
    auto valueOf = [&](int32_t wire) { return value[static_cast<size_t>(wire)]; };
    operands.clear();
    switch (gate.Kind) {
        case gkNot:
            operands.push_back(valueOf(gate.Input(0)));
            return builder_.Make(kNot, operands);
        case gkAnd:
        case gkOr: {
            // The output is written before the scan, so an input that is the output wire reads
            // the neutral value and drops out.
            int32_t out = gate.Output(0);
            for (int32_t i = 0; i < gate.InputCount; ++i)
                if (gate.Input(i) != out) operands.push_back(valueOf(gate.Input(i)));
            return builder_.Make(gate.Kind == gkAnd ? kAnd : kOr, operands);
        }
        default:
            for (int32_t i = 0; i < gate.InputCount; ++i) operands.push_back(valueOf(gate.Input(i)));
            return builder_.Make(kXor, operands);
    }
}

bool KnownnessPass::SettleInOrder(const TNet& net, const std::vector<uint32_t>& inputs,
                                  std::vector<uint32_t>& outputs) {
    std::vector<uint32_t> value;
    FillInHugePages(value, net.Values.size(), kNotKnown);
    for (size_t w = 0; w < std::min<size_t>(static_cast<size_t>(net.InputCount), inputs.size()); ++w)
        value[w] = inputs[w];
    // As the pass loop: no pass at all when every output is known from the start.
    bool anyUnknown = false;
    for (int32_t wire : net.Outputs) anyUnknown |= wire < 0 || value[static_cast<size_t>(wire)] == kNotKnown;
    std::vector<uint32_t> operands;
    for (size_t g = 0; anyUnknown && g < net.Gates.size(); ++g) {
        if (visitsLeft_-- == 0 || builder_.OverBudget()) return false;
        if (g + kGatesFetchedAhead < net.Gates.size()) FetchInputs(net.Gates[g + kGatesFetchedAhead], value.data(), 1);
        const TGate& gate = net.Gates[g];
        if (gate.DrivesOutput() && Ready(gate, value))
            value[static_cast<size_t>(gate.Output(0))] = Act(gate, value, operands);
    }
    outputs.resize(static_cast<size_t>(net.OutputCount));
    for (size_t j = 0; j < outputs.size(); ++j) {
        int32_t wire = net.Outputs[j];
        outputs[j] = wire < 0 ? kNotKnown : value[static_cast<size_t>(wire)];
    }
    return true;
}

// Shared out, each gate is one operation, made without looking at what its inputs' operations turned
// out to be: the operation of gate g is the operation of the net's first gate plus g, and its
// operands are the operations of the gates that drive its inputs, all known from the gate list
// before any operation is made. Two walks over the gates then do it, the first giving each driven
// wire its operation, the second writing the operations, each walk shared out.
//
// What the walk in order gets from the builder's identities is kept where it comes up in nets as
// they are written: a not of a not's output reads the operation the inner not reads. A gate of one
// input is a copy (an and of it with itself) and a gate whose inputs repeat keeps them, which the
// instructions work out right; and, or and xor gates without inputs, whose constants would change
// what their readers become, leave the net to the walk in order.
namespace {

OpKind SharedOutKind(const TGate& gate) {
    if (gate.Kind == gkNot) return kNot;
    if (gate.InputCount == 1) return kAnd;
    return gate.Kind == gkAnd ? kAnd : gate.Kind == gkOr ? kOr : kXor;
}

}  // namespace

bool KnownnessPass::SettleOnThreads(const TNet& net, const std::vector<uint32_t>& inputs,
                                    std::vector<uint32_t>& outputs) {
    size_t gates = net.Gates.size();
    if (gates == 0 || visitsLeft_ < gates || inputs.size() < static_cast<size_t>(net.InputCount)) return false;
    for (size_t w = 0; w < static_cast<size_t>(net.InputCount); ++w)
        if (inputs[w] == kNotKnown) return false;
    auto first = static_cast<uint32_t>(builder_.Size());
    Crew crew(threads_);
    std::unique_ptr<uint32_t[]> value = FilledOnThreads(crew, net.Values.size(), kNotKnown);
    for (size_t w = 0; w < static_cast<size_t>(net.InputCount); ++w) value[w] = inputs[w];
    std::atomic<bool> refused{false};
    ShareOut(crew, gates, [&](size_t begin, size_t end) {
        for (size_t g = begin; g < end; ++g) {
            const TGate& gate = net.Gates[g];
            const TGate* before = g > 0 ? &net.Gates[g - 1] : nullptr;
            // The operands are laid out as the gates' inputs, which the loader keeps in gate order.
            bool scattered =
                before && gate.FirstInput != before->FirstInput + static_cast<uint32_t>(before->InputCount);
            bool drives = gate.DrivesOutput();
            // A constant, or a not of several inputs, whose one operation is not this walk's.
            bool unlike = drives && (gate.Kind == gkNot ? gate.InputCount > 1 : gate.InputCount == 0);
            if (scattered || unlike) refused.store(true, std::memory_order_relaxed);
            // Each wire is driven once at most in a net that settles in one pass.
            if (drives) value[static_cast<size_t>(gate.Output(0))] = first + static_cast<uint32_t>(g);
        }
    });
    if (refused.load()) return false;
    // Whether anything of these is read is the emission's business; as the walk in order, no
    // operation is made when every output is known from the start.
    bool anyUnknown = false;
    for (int32_t wire : net.Outputs) anyUnknown |= wire < 0 || wire >= net.InputCount;
    if (!anyUnknown) return false;
    visitsLeft_ -= gates;

    auto reads = [&](int32_t wire) {
        uint32_t op = value[static_cast<size_t>(wire)];
        if (op == kNotKnown || op < first) return op;
        const TGate& outer = net.Gates[op - first];
        if (outer.Kind != gkNot) return op;
        uint32_t inner = value[static_cast<size_t>(outer.Input(0))];
        if (inner == kNotKnown || inner < first || net.Gates[inner - first].Kind != gkNot) return op;
        return value[static_cast<size_t>(net.Gates[inner - first].Input(0))];
    };
    uint32_t firstInput = net.Gates[0].FirstInput;
    const TGate& last = net.Gates.back();
    uint32_t operands = last.FirstInput + static_cast<uint32_t>(last.InputCount) - firstInput;
    ProgramBuilder::Room room = builder_.MakeRoom(gates, operands);
    ShareOut(crew, gates, [&](size_t begin, size_t end) {
        for (size_t g = begin; g < end; ++g) {
            if (g + kGatesFetchedAhead < end) FetchInputs(net.Gates[g + kGatesFetchedAhead], value.get(), 1);
            const TGate& gate = net.Gates[g];
            uint32_t at = gate.FirstInput - firstInput;
            room.kinds[g] = SharedOutKind(gate);
            room.operandEnds[g] = room.firstOperand + at + static_cast<uint32_t>(gate.InputCount);
            for (int32_t i = 0; i < gate.InputCount; ++i)
                room.operands[at + static_cast<uint32_t>(i)] = reads(gate.Input(i));
        }
    });
    outputs.resize(static_cast<size_t>(net.OutputCount));
    for (size_t j = 0; j < outputs.size(); ++j) {
        int32_t wire = net.Outputs[j];
        outputs[j] = wire < 0 ? kNotKnown : reads(wire);
    }
    return true;
}

bool KnownnessPass::Settle(const TNet& net, const std::vector<uint32_t>& inputs, std::vector<uint32_t>& outputs) {
    if (inOrder_) {
        // Only the top net: a net that settles in one pass has no sub-networks.
        inOrder_ = false;
        if (threads_ > 1 && SettleOnThreads(net, inputs, outputs)) return true;
        return SettleInOrder(net, inputs, outputs);
    }
    NetRun run(net, inputs);
    std::vector<uint32_t> operands, subInputs, subOutputs;
    size_t passLimit = net.Values.size() + 1;
    while (run.unknownOutputs > 0 && run.pass < passLimit) {
        ++run.pass;
        while (!run.PassDone()) {
            uint32_t g = run.TakeNext();
            run.queued[g] &= static_cast<uint8_t>(~1);
            if (visitsLeft_-- == 0 || builder_.OverBudget()) return false;

            const TGate& gate = net.Gates[g];
            if (!Ready(gate, run.value)) continue;
            auto valueOf = [&](int32_t wire) { return run.value[static_cast<size_t>(wire)]; };

            switch (gate.Kind) {
                case gkNot:
                case gkAnd:
                case gkOr:
                case gkXor:
                    if (gate.DrivesOutput()) run.Write(gate.Output(0), Act(gate, run.value, operands), g);
                    break;
                case gkSubNet: {
                    subInputs.clear();
                    for (int32_t i = 0; i < gate.InputCount; ++i) subInputs.push_back(valueOf(gate.Input(i)));
                    if (!Settle(*gate.SubNet, subInputs, subOutputs)) return false;
                    for (int32_t i = 0; i < gate.OutputCount; ++i) {
                        auto j = static_cast<size_t>(i);
                        run.Write(gate.Output(i), j < subOutputs.size() ? subOutputs[j] : builder_.Const(false), g);
                    }
                    break;
                }
            }
        }
        if (!run.EndPass()) break;
    }

    outputs.resize(static_cast<size_t>(net.OutputCount));
    for (size_t j = 0; j < outputs.size(); ++j) {
        int32_t wire = net.Outputs[j];
        outputs[j] = wire < 0 ? kNotKnown : run.value[static_cast<size_t>(wire)];
    }
    return true;
}
