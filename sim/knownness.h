// The pass loop of EvaluateNet, run once over which wires are known rather than over their values.
// Whether a gate acts depends only on which of its inputs are known, so this one run fixes, for
// every vector whose known inputs are the same, which gates act and in which order. Each action is
// recorded as an operation of the builder on the operations its inputs held, sub-networks
// flattened into the same operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/net.h"
#include "sim/program_builder.h"

class KnownnessPass {
public:
    // visitBudget bounds the gates looked at over the whole run, sub-networks included. inOrder
    // tells that the net SettlesInOnePass: each gate is then looked at once, in list order, with no
    // bookkeeping of which wires changed; with every input known, and more than one of threads,
    // the gates are shared out over that many threads.
    KnownnessPass(ProgramBuilder& builder, size_t visitBudget, bool inOrder = false, size_t threads = 1)
        : builder_(builder), visitsLeft_(visitBudget), inOrder_(inOrder), threads_(threads) {}

    // Settles net for input values given as operation ids (kNotKnown where not known) and gives the
    // operation of every output (kNotKnown for one never known); false when the work grew past its
    // budget or the builder's.
    bool Settle(const TNet& net, const std::vector<uint32_t>& inputs, std::vector<uint32_t>& outputs);

private:
    bool SettleInOrder(const TNet& net, const std::vector<uint32_t>& inputs, std::vector<uint32_t>& outputs);
    // False, with nothing made, for a net it does not take.
    bool SettleOnThreads(const TNet& net, const std::vector<uint32_t>& inputs, std::vector<uint32_t>& outputs);
    static bool Ready(const TGate& gate, const std::vector<uint32_t>& value);
    // The operation an and, or, xor or not gate that acts writes to its output.
    uint32_t Act(const TGate& gate, const std::vector<uint32_t>& value, std::vector<uint32_t>& operands);

    ProgramBuilder& builder_;
    size_t visitsLeft_;
    bool inOrder_;
    size_t threads_;
};
