/*
 * Runs a net over all 2^InputCount input vectors, so it suits nets with few inputs. A design first
 * makes a round trip: it is written as description files and loaded back, and the single-pass
 * check and the table then work on that same loaded net.
 */
#include "tools/tests/net_truth.h"

#include <unistd.h>

#include <filesystem>

#include "load/loader.h"
#include "tools/import/description_writer.h"

namespace {

TDynData Vector(const TNet& net, uint32_t v) {
    TDynData inputs(static_cast<size_t>(net.InputCount));
    // The highest bit goes to input 0: with three inputs, v = 6 gives 1, 1, 0.
    for (int32_t k = 0; k < net.InputCount; ++k) inputs[static_cast<size_t>(k)] = (v >> (net.InputCount - 1 - k)) & 1;
    return inputs;
}

}  // namespace

std::string TruthTable(TNet& net) {
    std::string table;
    for (uint32_t v = 0; v < (1u << net.InputCount); ++v) {
        TDynData outputs(static_cast<size_t>(net.OutputCount));
        EvaluateNet(net, Vector(net, v), outputs);
        if (v) table += ' ';
        for (int32_t value : outputs) table += static_cast<char>('0' + value);
    }
    return table;
}

bool SettlesInOnePass(TNet& net) {
    for (uint32_t v = 0; v < (1u << net.InputCount); ++v) {
        TDynData inputs = Vector(net, v);
        // Inputs occupy the first wires. The rest restart unknown, so a value left from the
        // previous vector cannot pass for a settled one.
        for (size_t w = 0; w < net.Values.size(); ++w)
            net.Values[w] = static_cast<int32_t>(w) < net.InputCount ? inputs[w] : ValueUnknown;
        for (TGate& gate : net.Gates) gate.Evaluate();
        if (!AllOutputsKnown(net)) return false;
    }
    return true;
}

std::string ImportedTruthTable(const Design& design, const TemporaryFolder& folder, bool* onePass) {
    WriteDescriptionFiles(design, folder.Path() + "/top.txt", false);
    // Sub-network files resolve against the current directory.
    struct Within {
        // Captured before the directory changes below, and restored by the destructor even when
        // loading throws.
        std::filesystem::path previous = std::filesystem::current_path();
        ~Within() { std::filesystem::current_path(previous); }
    } within;
    std::filesystem::current_path(folder.Path());
    TNet net;
    LoadNet(net, "top.txt");
    if (onePass) *onePass = SettlesInOnePass(net);
    return TruthTable(net);
}
