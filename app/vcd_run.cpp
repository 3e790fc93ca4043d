#include "app/vcd_run.h"

#include <algorithm>

#include "app/vcd_writer.h"

namespace {

// A sub-network gate acts only once its inputs are known, and its net keeps the wires of the last
// vector that made it act; unknown wires show what this vector did not reach. Wires below WireCount
// are set anew by each evaluation, so the results stay as they were.
void ForgetSubNets(TNet& net) {
    for (TGate& gate : net.Gates) {
        if (!gate.SubNet) continue;
        TNet& sub = *gate.SubNet;
        std::fill_n(sub.Values.begin(), static_cast<size_t>(sub.WireCount), ValueUnknown);
        ForgetSubNets(sub);
    }
}

}  // namespace

RunReport RunVcd(TNet& net, const NetNames& names, VectorLines& vectors, ConsoleOutput& output, ConsoleOutput& dump,
                 const VcdSettings& settings) {
    VcdWriter writer(net, names, settings.wires);
    dump.Write(writer.Header());
    TDynData inputs(static_cast<size_t>(net.InputCount));
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    std::string text;
    RunReport report;
    std::string_view line;
    while (vectors.Next(line)) {
        VectorFromLine(line, inputs);
        ForgetSubNets(net);
        EvaluateNet(net, inputs, outputs);
        text = LineFromVector(outputs);
        text += LineEndText(settings.lineEnd);
        output.Write(text);
        text.clear();
        writer.WriteStep(report.vectors, text);
        dump.Write(text);
        ++report.vectors;
    }
    text.clear();
    writer.WriteEnd(report.vectors, text);
    dump.Write(text);
    report.referenceVectors = report.vectors;
    return report;
}

VcdDump::VcdDump(const std::string& fileName, bool wires) : file_(fileName), out_(file_.Fd(), false), wires_(wires) {}

void VcdDump::Load(TNet& net, const std::string& fileName) { names_ = LoadNamedNet(net, fileName); }

RunReport VcdDump::Run(TNet& net, VectorLines& vectors, ConsoleOutput& output, LineEnd lineEnd) {
    return RunVcd(net, names_, vectors, output, out_, {wires_, lineEnd});
}

void VcdDump::Commit() {
    out_.Flush();
    file_.Commit();
}
