/*
 * Records how a net settles by listening to its evaluation: EvaluateNet drives a Recorder, which
 * copies the wire values at the start and after each pass into the SettleTrace it was given.
 * SubNetwork answers with the NestedRecorder of a gate's net, or null if that net was not asked
 * for. Nested recorders gather acting gates over a whole pass, and the end of the pass empties
 * them into its record.
 */
#include "sim/settle_trace.h"

#include <algorithm>
#include <unordered_map>

namespace {

class Recorder;

// Watches the evaluations of one nested net within the passes of the top net: which of its gates
// acted in any of them.
class NestedRecorder : public PassWatcher {
public:
    NestedRecorder(Recorder& top, size_t gates) : top_(top), acted_(gates) {}
    void GateActs(size_t gate) override { acted_[gate] = true; }
    PassWatcher* SubNetwork(const TGate& gate) override;

    std::vector<uint32_t> Taken() {
        std::vector<uint32_t> gates;
        for (size_t g = 0; g < acted_.size(); ++g)
            if (acted_[g]) gates.push_back(static_cast<uint32_t>(g));
        // Cleared so that the next pass starts with no gate marked; a gate that acted in several
        // evaluations of this pass is listed once.
        std::fill(acted_.begin(), acted_.end(), false);
        return gates;
    }

private:
    Recorder& top_;
    std::vector<bool> acted_;
};

class Recorder : public PassWatcher {
public:
    Recorder(SettleTrace& trace, const std::vector<TNet*>& nested) : trace_(trace), nested_(nested) {
        // Watcher hands out pointers into inner_, so it must not grow once the constructor is
        // done.
        inner_.reserve(nested.size());
        for (size_t k = 0; k < nested.size(); ++k) {
            inner_.emplace_back(*this, nested[k]->Gates.size());
            // A net listed twice keeps its first index, so its second entry in nestedActed stays
            // empty.
            byNet_.emplace(nested[k], k);
        }
    }

    // Sub-networks not asked for go unwatched, and so do the nets below them.
    PassWatcher* Watcher(const TGate& gate) {
        auto found = byNet_.find(gate.SubNet.get());
        return found == byNet_.end() ? nullptr : &inner_[found->second];
    }
    PassWatcher* SubNetwork(const TGate& gate) override { return Watcher(gate); }

    void Started(const TNet& net) override {
        trace_.start = net.Values;
        for (TNet* sub : nested_) {
            // A negative WireCount fills nothing, and a count of 5 over 3 values fills 3.
            std::fill(sub->Values.begin(),
                      sub->Values.begin() + std::min(sub->Values.size(), static_cast<size_t>(std::max(sub->WireCount, 0))),
                      ValueUnknown);
            trace_.nestedStart.push_back(sub->Values);
        }
    }
    void GateActs(size_t gate) override { acted_.push_back(static_cast<uint32_t>(gate)); }
    void PassEnded(const TNet& net) override {
        SettlePass pass{net.Values, std::move(acted_), {}, {}};
        for (const TNet* sub : nested_) pass.nested.push_back(sub->Values);
        for (NestedRecorder& inner : inner_) pass.nestedActed.push_back(inner.Taken());
        trace_.passes.push_back(std::move(pass));
        // The move leaves acted_ in an unspecified state; this makes it surely empty.
        acted_.clear();
    }
    void Ended(SettleEnd end) override { trace_.end = end; }

private:
    SettleTrace& trace_;
    const std::vector<TNet*>& nested_;
    std::vector<uint32_t> acted_;
    std::vector<NestedRecorder> inner_;
    std::unordered_map<const TNet*, size_t> byNet_;
};

PassWatcher* NestedRecorder::SubNetwork(const TGate& gate) { return top_.Watcher(gate); }

}  // namespace

SettleTrace TraceSettle(TNet& net, const TDynData& inputs, TDynData& outputs, const std::vector<TNet*>& nested) {
    SettleTrace trace;
    Recorder recorder(trace, nested);
    EvaluateNet(net, inputs, outputs, &recorder);
    return trace;
}
