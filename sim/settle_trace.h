// The settling of one evaluation, pass by pass, for a page or a tool that shows it: the values of
// the net's wires before the first pass and after each one, and the gates that acted in each pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/net.h"

struct SettlePass {
    std::vector<TWireValue> values;  // every wire of the net after the pass
    std::vector<uint32_t> acted;     // indexes into the net's gate list, in list order
};

struct SettleTrace {
    std::vector<TWireValue> start;   // inputs set, every other wire below WireCount unknown
    std::vector<SettlePass> passes;
    SettleEnd end = SettleEnd::OutputsKnown;
};

// EvaluateNet itself, recorded: outputs and the net's values are what EvaluateNet leaves.
SettleTrace TraceSettle(TNet& net, const TDynData& inputs, TDynData& outputs);
