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
    // Every wire of each nested net asked for, after the pass: what its last evaluation in the
    // pass left.
    std::vector<std::vector<TWireValue>> nested;
    // By nested net: its gates that acted in any of its evaluations in the pass, in list order;
    // told only of a net whose parent nets are nested nets asked for too.
    std::vector<std::vector<uint32_t>> nestedActed;
};

struct SettleTrace {
    std::vector<TWireValue> start;   // inputs set, every other wire below WireCount unknown
    // Each nested net before the first pass: its wires below WireCount unknown, the others as held.
    std::vector<std::vector<TWireValue>> nestedStart;
    std::vector<SettlePass> passes;
    SettleEnd end = SettleEnd::OutputsKnown;
};

// EvaluateNet itself, recorded: outputs and the net's values are what EvaluateNet leaves. nested:
// sub-networks of net, at any depth, whose own wires are recorded with every pass too. Their wires
// below WireCount are first set unknown, as their next evaluation sets them before anything reads
// them; so the results are EvaluateNet's, and a sub-network not yet evaluated in this settling
// shows unknown wires, not those an earlier settling left.
SettleTrace TraceSettle(TNet& net, const TDynData& inputs, TDynData& outputs,
                        const std::vector<TNet*>& nested = {});
