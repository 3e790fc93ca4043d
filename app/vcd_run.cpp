#include "app/vcd_run.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/lanes.h"
#include "app/vcd_writer.h"
#include "platform/error.h"
#include "sim/compiled_net.h"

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

// Whether the dump needs only what the compiled engine gives: the inputs as the vector line gives
// them and the outputs. A gate that drives a primary input changes what the dump shows of it.
bool DumpsOnlyPins(const TNet& net, DumpedWires wires) {
    if (wires == DumpedWires::All) return false;
    for (const TGate& gate : net.Gates)
        if (gate.SubNet) return false;
    for (int32_t wire : net.GateOutputs)
        if (wire < net.InputCount) return false;
    return true;
}

class DumpedRun {
public:
    DumpedRun(TNet& net, const NetNames& names, ConsoleOutput& output, ConsoleOutput& dump, const VcdSettings& settings)
        : net_(net), output_(output), dump_(dump), end_(settings.lineEnd), writer_(net, names, settings.wires),
          inputs_(static_cast<size_t>(net.InputCount)), outputs_(static_cast<size_t>(net.OutputCount)),
          results_(settings.lineEnd) {
        if (DumpsOnlyPins(net, settings.wires)) program_ = CompiledNet::Compile(net, net.InputCount);
        report_.compiled = program_ != nullptr;
        dump_.Write(writer_.Header());
    }

    RunReport All(VectorLines& vectors) {
        size_t width = program_ ? static_cast<size_t>(program_->KnownInputs()) : 0;
        std::string_view line;
        for (;;) {
            try {
                if (!vectors.Next(line)) break;
            } catch (...) {
                // A failed read comes after the results of the lines before it.
                RunBatch();
                throw;
            }
            if (program_ && line.size() >= width) {
                Keep(line);
                if (lineEnds_.size() == CompiledNet::kBatch) RunBatch();
            } else {
                RunBatch();
                OnReference(line);
            }
        }
        RunBatch();
        text_.clear();
        writer_.WriteEnd(report_.vectors, text_);
        dump_.Write(text_);
        return report_;
    }

private:
    void OnReference(std::string_view line) {
        VectorFromLine(line, inputs_);
        ForgetSubNets(net_);
        EvaluateNet(net_, inputs_, outputs_);
        text_ = LineFromVector(outputs_);
        text_ += LineEndText(end_);
        output_.Write(text_);
        Dump();
        ++report_.referenceVectors;
    }

    // Lines are kept until a batch is full, for the reader reuses their text.
    void Keep(std::string_view line) {
        lines_.append(line);
        lineEnds_.push_back(lines_.size());
    }

    // The batch's values go into the net's wires, where the writer reads them.
    void RunBatch() {
        if (lineEnds_.empty()) return;
        packed_.Clear(static_cast<size_t>(program_->KnownInputs()));
        for (size_t i = 0; i < lineEnds_.size(); ++i) packed_.Add(Kept(i));
        packed_.Finish();
        program_->Run(packed_.Words());
        resultText_.clear();
        results_.Append(*program_, lineEnds_.size(), resultText_);
        output_.Write(resultText_);
        size_t lineSize = outputs_.size() + LineEndText(end_).size();
        for (size_t i = 0; i < lineEnds_.size(); ++i) {
            VectorFromLine(Kept(i), inputs_);
            for (size_t k = 0; k < inputs_.size(); ++k) net_.Values[k] = inputs_[k];
            for (size_t j = 0; j < outputs_.size(); ++j)
                if (int32_t wire = net_.Outputs[j]; wire >= 0)
                    net_.Values[static_cast<size_t>(wire)] = resultText_[i * lineSize + j] - '0';
            Dump();
        }
        lines_.clear();
        lineEnds_.clear();
    }

    std::string_view Kept(size_t i) const {
        size_t start = i == 0 ? 0 : lineEnds_[i - 1];
        return std::string_view(lines_).substr(start, lineEnds_[i] - start);
    }

    void Dump() {
        text_.clear();
        writer_.WriteStep(report_.vectors, text_);
        dump_.Write(text_);
        ++report_.vectors;
    }

    TNet& net_;
    ConsoleOutput& output_;
    ConsoleOutput& dump_;
    LineEnd end_;
    VcdWriter writer_;
    TDynData inputs_, outputs_;
    std::string text_;
    RunReport report_;
    std::unique_ptr<CompiledNet> program_;  // none where the dump needs the reference's wires
    PackedLines packed_;
    ResultLines results_;
    std::string resultText_;
    std::string lines_;  // the batch's lines, one after another
    std::vector<size_t> lineEnds_;
};

}  // namespace

RunReport RunVcd(TNet& net, const NetNames& names, VectorLines& vectors, ConsoleOutput& output, ConsoleOutput& dump,
                 const VcdSettings& settings) {
    vectors.KeepAtMost(static_cast<size_t>(net.InputCount));
    return DumpedRun(net, names, output, dump, settings).All(vectors);
}

VcdDump::VcdDump(const std::string& fileName, const std::string& toldName, DumpedWires wires)
    : toldName_(toldName), file_(NamingFile(toldName, [&] { return ReplacedFile(fileName); })),
      out_(file_.Fd(), Passing::InBlocks, toldName), wires_(wires) {}

void VcdDump::Load(TNet& net, const std::string& fileName) { names_ = LoadNamedNet(net, fileName); }

RunReport VcdDump::Run(TNet& net, VectorLines& vectors, ConsoleOutput& output, LineEnd lineEnd) {
    return RunVcd(net, names_, vectors, output, out_, {wires_, lineEnd});
}

void VcdDump::Commit() {
    out_.Flush();
    NamingFile(toldName_, [&] { file_.Commit(); });
}
