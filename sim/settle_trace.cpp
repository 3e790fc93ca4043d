#include "sim/settle_trace.h"

namespace {

class Recorder : public PassWatcher {
public:
    explicit Recorder(SettleTrace& trace) : trace_(trace) {}

    void Started(const TNet& net) override { trace_.start = net.Values; }
    void GateActs(size_t gate) override { acted_.push_back(static_cast<uint32_t>(gate)); }
    void PassEnded(const TNet& net) override {
        trace_.passes.push_back({net.Values, std::move(acted_)});
        acted_.clear();
    }
    void Ended(SettleEnd end) override { trace_.end = end; }

private:
    SettleTrace& trace_;
    std::vector<uint32_t> acted_;
};

}  // namespace

SettleTrace TraceSettle(TNet& net, const TDynData& inputs, TDynData& outputs) {
    SettleTrace trace;
    Recorder recorder(trace);
    EvaluateNet(net, inputs, outputs, &recorder);
    return trace;
}
