#include "sim/settle_trace.h"

#include <algorithm>

namespace {

class Recorder : public PassWatcher {
public:
    Recorder(SettleTrace& trace, const std::vector<TNet*>& nested) : trace_(trace), nested_(nested) {}

    void Started(const TNet& net) override {
        trace_.start = net.Values;
        for (TNet* sub : nested_) {
            std::fill(sub->Values.begin(),
                      sub->Values.begin() + std::min(sub->Values.size(), static_cast<size_t>(std::max(sub->WireCount, 0))),
                      ValueUnknown);
            trace_.nestedStart.push_back(sub->Values);
        }
    }
    void GateActs(size_t gate) override { acted_.push_back(static_cast<uint32_t>(gate)); }
    void PassEnded(const TNet& net) override {
        SettlePass pass{net.Values, std::move(acted_), {}};
        for (const TNet* sub : nested_) pass.nested.push_back(sub->Values);
        trace_.passes.push_back(std::move(pass));
        acted_.clear();
    }
    void Ended(SettleEnd end) override { trace_.end = end; }

private:
    SettleTrace& trace_;
    const std::vector<TNet*>& nested_;
    std::vector<uint32_t> acted_;
};

}  // namespace

SettleTrace TraceSettle(TNet& net, const TDynData& inputs, TDynData& outputs, const std::vector<TNet*>& nested) {
    SettleTrace trace;
    Recorder recorder(trace, nested);
    EvaluateNet(net, inputs, outputs, &recorder);
    return trace;
}
