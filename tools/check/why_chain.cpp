/*
 * Explains the known value of an output by walking back from its wire to the wires that decided
 * it. Run takes wires from a stack; Step writes one step for each, from the values the nets
 * already hold, and pushes the wires that step depends on. The walk descends into a sub-network
 * through the output that drives a wire and climbs back to the outer net through its inputs, so
 * scopes_ remembers which gate each net was entered by. It ends when the stack is empty or the
 * step limit is reached.
 */
#include "tools/check/why_chain.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "tools/check/text.h"

namespace {

// The nets the walk enters: the top net, then the own net of each sub-network gate it goes through.
struct Scope {
    const TNet* net;
    // Index of the description in the design's files, whose names and places are looked up with
    // the wire and gate numbers of net.
    size_t file;
    size_t parent;  // kTop for the top net
    size_t gate;    // in the parent's net
};
constexpr size_t kTop = SIZE_MAX;

class Walker {
public:
    Walker(const DescribedDesign& design, size_t maxSteps) : design_(design), maxSteps_(maxSteps) {
        // The top net is scope 0 and its description is file 0; Run starts from that scope.
        scopes_.push_back({design.top.get(), 0, kTop, 0});
    }

    std::vector<WhyStep> Run(int32_t wire) {
        stack_.push_back({0, wire, 0});
        // At maxSteps_ the walk simply stops, leaving wires on the stack, so the chain may end
        // before it reaches the primary inputs.
        while (!stack_.empty() && steps_.size() < maxSteps_) {
            Pending next = stack_.back();
            stack_.pop_back();
            Step(next);
        }
        // The steps are moved out and the record of followed wires remains, so a Walker is good
        // for one run.
        return std::move(steps_);
    }

private:
    struct Pending {
        size_t scope;
        int32_t wire;
        size_t depth;
    };

    const std::string& Name(size_t s, int32_t w) const {
        return design_.files[scopes_[s].file].wireNames[static_cast<size_t>(w)];
    }
    std::string Valued(size_t s, int32_t w) const {
        return Quoted(Name(s, w)) + " = " + std::to_string(scopes_[s].net->Values[static_cast<size_t>(w)]);
    }

    // The gate whose write the wire holds: the last in list order that writes it and had all its
    // inputs known, since that one acted last in the last pass.
    int32_t Setter(const TNet& net, int32_t w) const {
        for (size_t g = net.Gates.size(); g-- > 0;) {
            const TGate& gate = net.Gates[g];
            // A gate other than a sub-network writes at most its first output: an OutputCount of 3
            // counts as 1, and 0 stays 0.
            int32_t written = gate.Kind == gkSubNet ? gate.OutputCount : std::min(gate.OutputCount, 1);
            bool writes = false;
            for (int32_t o = 0; o < written && !writes; ++o) writes = gate.Output(o) == w;
            if (!writes) continue;
            // A gate without inputs counts as ready.
            bool ready = true;
            for (int32_t i = 0; i < gate.InputCount && ready; ++i)
                ready = net.Values[static_cast<size_t>(gate.Input(i))] != ValueUnknown;
            if (ready) return static_cast<int32_t>(g);
        }
        // No gate set the wire: it is an input of the net, or it holds an earlier value.
        return -1;
    }

    // Gives the scope for the net inside gate g of scope s, adding it on the first visit. Later
    // visits get the same index, so one gate is never entered as two scopes.
    size_t SubScope(size_t s, size_t g) {
        const TGate& gate = scopes_[s].net->Gates[g];
        auto key = std::make_pair(s, g);
        auto known = subScopes_.find(key);
        if (known != subScopes_.end()) return known->second;
        scopes_.push_back({gate.SubNet.get(), design_.files[scopes_[s].file].subFiles[g], s, g});
        subScopes_.emplace(key, scopes_.size() - 1);
        return scopes_.size() - 1;
    }

    void Step(const Pending& at) {
        // A copy, not a reference: SubScope may append to scopes_ below, which can move its
        // elements.
        const Scope scope = scopes_[at.scope];
        const TNet& net = *scope.net;
        const DescribedFile& file = design_.files[scope.file];
        auto wire = static_cast<size_t>(at.wire);
        WhyStep step;
        step.depth = at.depth;
        step.net = &net;
        step.wire = at.wire;
        step.value = net.Values[wire];
        std::string name = Quoted(Name(at.scope, at.wire));
        std::string value = std::to_string(step.value);
        // Each wire of a net is explained once. A second visit gets a short step and pushes
        // nothing, which also ends the walk in a feedback loop: if a depends on b and b on a, the
        // second a is "as shown above".
        if (!followed_.insert({&net, at.wire}).second) {
            step.place = PlaceText(file, file.wireLines[wire], file.wireColumns[wire]);
            step.text = name + " is " + value + ", as shown above";
            steps_.push_back(std::move(step));
            return;
        }
        int32_t g = Setter(net, at.wire);
        std::vector<Pending> next;
        if (g < 0) {
            step.place = PlaceText(file, file.wireLines[wire], file.wireColumns[wire]);
            // The inputs of a net are its first wires, so wire 0 is input 1. In the top net the
            // chain ends there, with the value from the vector.
            if (at.wire < net.InputCount && scope.parent == kTop) {
                step.text = name + " is primary input " + std::to_string(at.wire + 1) + ": " + value + " from the vector";
            } else if (at.wire < net.InputCount) {
                const Scope& outer = scopes_[scope.parent];
                const TGate& gate = outer.net->Gates[scope.gate];
                const DescribedFile& outerFile = design_.files[outer.file];
                step.text = name + " is input " + std::to_string(at.wire + 1) + " of " + file.path + ": " + value;
                // The sub-network may have more inputs than the gate feeds; for one that is not
                // fed there is no outer wire to go on to.
                if (at.wire < gate.InputCount) {
                    step.text += ", fed by " + Quoted(Name(scope.parent, gate.Input(at.wire))) + " at the " +
                                 outerFile.gateTypes[scope.gate] + " gate of " +
                                 PlaceText(outerFile, outerFile.gateLines[scope.gate], outerFile.gateColumns[scope.gate]);
                    step.text.pop_back();  // the place's colon, which ends a place only at the start of a line
                    // Climbs out: the feeding wire belongs to the parent's net, so it goes on the
                    // stack with the parent's scope.
                    next.push_back({scope.parent, gate.Input(at.wire), at.depth + 1});
                }
            } else {
                step.text = name + " is " + value + ": no gate that drives it acted, so it keeps the value it had";
            }
        } else {
            const TGate& gate = net.Gates[static_cast<size_t>(g)];
            step.gate = g;
            step.place = PlaceText(file, file.gateLines[static_cast<size_t>(g)], file.gateColumns[static_cast<size_t>(g)]);
            std::string driving = "the " + (gate.Kind == gkSubNet ? file.gateTypes[static_cast<size_t>(g)] : GateKindName(gate.Kind)) +
                                  " gate driving " + name + " gives " + value;
            auto input = [&](int32_t i) { return gate.Input(i); };
            auto valueOf = [&](int32_t w) { return net.Values[static_cast<size_t>(w)]; };
            // Besides returning the list for the text, this fills step.decisive, from which the
            // next wires are taken. A wire connected to several inputs is named and followed once.
            // Three names read as "'a' = 1, 'b' = 0 and 'c' = 1".
            auto all = [&]() {
                std::vector<std::string> names;
                std::set<int32_t> seen;
                for (int32_t i = 0; i < gate.InputCount; ++i)
                    if (seen.insert(input(i)).second) {
                        step.decisive.push_back(input(i));
                        names.push_back(Valued(at.scope, input(i)));
                    }
                std::string list;
                for (size_t k = 0; k < names.size(); ++k) list += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
                return list;
            };
            // Returns the position among the gate's inputs, not the wire, or -1 when no input has
            // the value.
            auto firstWith = [&](TWireValue wanted) {
                for (int32_t i = 0; i < gate.InputCount; ++i)
                    if (valueOf(input(i)) == wanted) return i;
                return -1;
            };
            switch (gate.Kind) {
                case gkNot:
                    step.decisive.push_back(input(0));
                    step.text = driving + ": it negates its first input, " + Valued(at.scope, input(0));
                    break;
                case gkAnd:
                case gkOr: {
                    // A single 0 settles an and, a single 1 an or. For an and with inputs 1, 0, 0
                    // only the second is followed. Without such an input all of them matter, and
                    // they hold the opposite value, because Setter accepts only gates whose inputs
                    // are known.
                    TWireValue deciding = gate.Kind == gkAnd ? 0 : 1;
                    int32_t i = firstWith(deciding);
                    if (i >= 0) {
                        step.decisive.push_back(input(i));
                        step.text = driving + ": its input " + Valued(at.scope, input(i)) + " is the first that is " +
                                    std::to_string(deciding);
                    } else {
                        step.text = driving + (gate.InputCount == 0 ? std::string(": it has no input")
                                                                     : ": its inputs " + all() + " are all " +
                                                                           std::to_string(1 - deciding));
                    }
                    break;
                }
                case gkXor: step.text = driving + ": the xor of its inputs " + all(); break;
                case gkSubNet: {
                    // Searches from the last output, so that the last one wins when several name
                    // the same wire. The loop needs no lower bound: Setter chose this gate because
                    // one of its outputs is this wire.
                    int32_t j = gate.OutputCount - 1;
                    while (gate.Output(j) != at.wire) --j;
                    const TNet& sub = *gate.SubNet;
                    if (j >= sub.OutputCount) {
                        step.text = driving + ": its sub-network has no output " + std::to_string(j + 1) + ", so it drives 0";
                        break;
                    }
                    size_t inner = SubScope(at.scope, static_cast<size_t>(g));
                    const DescribedFile& subFile = design_.files[scopes_[inner].file];
                    step.text = driving + ", its sub-network's output " + std::to_string(j + 1) + " " +
                                Quoted(subFile.outputNames[static_cast<size_t>(j)]);
                    int32_t innerWire = sub.Outputs[static_cast<size_t>(j)];
                    // A negative wire means that the output is not connected inside, so the chain
                    // ends with this step.
                    if (innerWire >= 0) next.push_back({inner, innerWire, at.depth + 1});
                    break;
                }
            }
            // Inputs of the gate lie in the same scope. For a sub-network gate decisive is empty,
            // and the walk goes on through the inner wire pushed above.
            for (int32_t w : step.decisive) next.push_back({at.scope, w, at.depth + 1});
        }
        steps_.push_back(std::move(step));
        // Depth first, the first input first.
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack_.push_back(*it);
    }

    const DescribedDesign& design_;
    size_t maxSteps_;
    std::vector<Scope> scopes_;
    std::map<std::pair<size_t, size_t>, size_t> subScopes_;
    // Keyed by the net itself and not by its scope index.
    std::set<std::pair<const TNet*, int32_t>> followed_;
    std::vector<Pending> stack_;
    std::vector<WhyStep> steps_;
};

}  // namespace

// j must be a valid output index of the top net. An output that has no wire or whose value is
// unknown gives an empty chain, so Walker starts only from a known value.
std::vector<WhyStep> WhyKnown(const DescribedDesign& design, int32_t j, size_t maxSteps) {
    int32_t wire = design.top->Outputs[static_cast<size_t>(j)];
    if (wire < 0 || design.top->Values[static_cast<size_t>(wire)] == ValueUnknown) return {};
    return Walker(design, maxSteps).Run(wire);
}
