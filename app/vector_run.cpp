#include "app/vector_run.h"

#include <vector>

#include "app/vectors.h"
#include "sim/compiled_net.h"

namespace {

void RunOnReference(TNet& net, std::string_view line, ConsoleOutput& output) {
    TDynData inputs(static_cast<size_t>(net.InputCount));
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    VectorFromLine(line, inputs);
    EvaluateNet(net, inputs, outputs);
    output.WriteLine(LineFromVector(outputs));
}

// Lines are gathered into batches for the compiled program; a line too short for it (its missing
// inputs are unknown) goes to the reference, after the batch before it, so results stay in order.
class Batch {
public:
    Batch(CompiledNet& program, ConsoleOutput& output) : program_(program), output_(output) {
        offsets_.reserve(CompiledNet::kBatch + 1);
        views_.resize(CompiledNet::kBatch);
    }

    void Add(std::string_view line) {
        offsets_.push_back(text_.size());
        // Only the characters that give inputs are kept.
        text_.append(line.substr(0, static_cast<size_t>(program_.KnownInputs())));
        if (offsets_.size() == CompiledNet::kBatch) Flush();
    }

    void Flush() {
        if (offsets_.empty()) return;
        size_t count = offsets_.size();
        offsets_.push_back(text_.size());
        for (size_t i = 0; i < count; ++i)
            views_[i] = std::string_view(text_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
        results_.clear();
        program_.EvaluateLines(views_.data(), count, results_);
        output_.Write(results_);
        offsets_.clear();
        text_.clear();
    }

private:
    CompiledNet& program_;
    ConsoleOutput& output_;
    std::string text_;
    std::vector<size_t> offsets_;
    std::vector<std::string_view> views_;
    std::string results_;
};

}  // namespace

void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output) {
    std::string_view line;
    std::unique_ptr<CompiledNet> program = CompiledNet::Compile(net, net.InputCount);
    if (!program) {
        while (vectors.Next(line)) RunOnReference(net, line, output);
        return;
    }
    Batch batch(*program, output);
    auto width = static_cast<size_t>(net.InputCount);
    for (;;) {
        bool more;
        try {
            more = vectors.Next(line);
        } catch (...) {
            // A read that fails (a line too long for memory) comes after the results of the lines
            // before it, as when every line is written before the next is read.
            batch.Flush();
            throw;
        }
        if (!more) break;
        if (line.size() >= width) {
            batch.Add(line);
        } else {
            batch.Flush();
            RunOnReference(net, line, output);
        }
    }
    batch.Flush();
}
